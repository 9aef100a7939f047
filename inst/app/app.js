// The tester page: the draft's editor with line numbers, marks for the
// lines that decide, links to lines, and the clicks of the tables.
(function() {
  "use strict";

  // ---- The editor -----------------------------------------------------------
  // A browser lays out a text area's whole text again after every keystroke;
  // with a file of 10,000 lines that alone takes half a second. So the draft
  // is held in a column of text areas of a few hundred lines each, stacked
  // in one scrolling box beside one column of line numbers: a keystroke lays
  // out one of them. Keys that cross from one to the next (Backspace at the
  // start, Delete at the end, the arrows) are carried over by hand, and a
  // paste that makes one too long splits them again. The draft's text is
  // their values joined by line feeds.
  var CHUNK = 250;
  var LINE = 18;  // px, as in app.css

  function lines(text) {
    var n = 1;
    for (var i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
    return n;
  }

  function chunks(el) { return el.querySelectorAll("textarea.rw-chunk"); }
  function column(el) { return el.querySelector(".rw-chunks"); }
  function gutter() { return document.getElementById("rw-gutter"); }

  function getText(el) {
    var parts = [], tas = chunks(el);
    for (var i = 0; i < tas.length; i++) parts.push(tas[i].value);
    return parts.join("\n");
  }

  function fit(ta) {
    ta.style.height = (lines(ta.value) * LINE) + "px";
    ta.style.width = "";
    if (ta.scrollWidth > ta.clientWidth) ta.style.width = (ta.scrollWidth + 8) + "px";
  }

  function newChunk(el, text) {
    var ta = document.createElement("textarea");
    ta.className = "rw-chunk";
    ta.setAttribute("wrap", "off");
    ta.setAttribute("spellcheck", "false");
    ta.setAttribute("aria-label", "Draft robots.txt");
    ta.readOnly = !!el.rwReadOnly;
    ta.value = text;
    return ta;
  }

  // Line elements added or removed as lines come and go.
  function updateGutter(el) {
    var g = gutter();
    if (!g) return;
    var n = 0, tas = chunks(el);
    for (var i = 0; i < tas.length; i++) n += lines(tas[i].value);
    var have = g.childElementCount;
    if (n > have) {
      var frag = document.createDocumentFragment();
      for (var k = have + 1; k <= n; k++) {
        var div = document.createElement("div");
        div.textContent = k;
        frag.appendChild(div);
      }
      g.appendChild(frag);
    } else {
      while (g.childElementCount > n) g.removeChild(g.lastChild);
    }
  }

  function setText(el, text) {
    var all = text.split("\n"), col = column(el);
    col.textContent = "";
    for (var i = 0; i === 0 || i < all.length; i += CHUNK) {
      var ta = newChunk(el, all.slice(i, i + CHUNK).join("\n"));
      col.appendChild(ta);
      fit(ta);
    }
    updateGutter(el);
  }

  // Where the caret is, counted in characters of the whole draft, and back.
  function caretOf(el) {
    var tas = chunks(el), at = 0;
    for (var i = 0; i < tas.length; i++) {
      if (tas[i] === document.activeElement) return at + tas[i].selectionStart;
      at += tas[i].value.length + 1;
    }
    return -1;
  }

  function placeCaret(el, at, end) {
    var tas = chunks(el);
    for (var i = 0; i < tas.length; i++) {
      var n = tas[i].value.length;
      if (at <= n || i === tas.length - 1) {
        tas[i].focus();
        tas[i].setSelectionRange(Math.min(at, n), Math.min(end === undefined ? at : end, n));
        return tas[i];
      }
      at -= n + 1;
      if (end !== undefined) end -= n + 1;
    }
    return null;
  }

  function rebalance(el, ta) {
    if (lines(ta.value) <= 2 * CHUNK) return;
    var at = caretOf(el);
    setText(el, getText(el));
    if (at >= 0) placeCaret(el, at);
  }

  function changed(el) {
    $(el).trigger("rw-editor-change");
  }

  function onKey(el, e) {
    var ta = e.target;
    if (!ta.classList || !ta.classList.contains("rw-chunk")) return;
    var prev = ta.previousElementSibling, next = ta.nextElementSibling;
    var start = ta.selectionStart, end = ta.selectionEnd, v = ta.value;
    if (start !== end) return;
    if (e.key === "Backspace" && start === 0 && prev && !ta.readOnly) {
      e.preventDefault();
      var at = prev.value.length;
      prev.value = prev.value + v;
      ta.parentNode.removeChild(ta);
      prev.focus();
      prev.setSelectionRange(at, at);
      fit(prev);
      updateGutter(el);
      changed(el);
    } else if (e.key === "Delete" && start === v.length && next && !ta.readOnly) {
      e.preventDefault();
      ta.value = v + next.value;
      next.parentNode.removeChild(next);
      ta.setSelectionRange(start, start);
      fit(ta);
      updateGutter(el);
      changed(el);
    } else if (e.key === "ArrowUp" && prev && v.lastIndexOf("\n", start - 1) === -1) {
      e.preventDefault();
      var lineStart = prev.value.lastIndexOf("\n") + 1;
      var pos = Math.min(lineStart + start, prev.value.length);
      prev.focus();
      prev.setSelectionRange(pos, pos);
    } else if (e.key === "ArrowDown" && next && v.indexOf("\n", start) === -1) {
      e.preventDefault();
      var col = start - (v.lastIndexOf("\n", start - 1) + 1);
      var firstEnd = next.value.indexOf("\n");
      var pos2 = Math.min(col, firstEnd === -1 ? next.value.length : firstEnd);
      next.focus();
      next.setSelectionRange(pos2, pos2);
    } else if (e.key === "ArrowLeft" && start === 0 && prev) {
      e.preventDefault();
      prev.focus();
      prev.setSelectionRange(prev.value.length, prev.value.length);
    } else if (e.key === "ArrowRight" && start === v.length && next) {
      e.preventDefault();
      next.focus();
      next.setSelectionRange(0, 0);
    }
  }

  function ensure(el) {
    if (el.rwReady) return;
    el.rwReady = true;
    var initial = el.querySelector("textarea.rw-initial");
    var text = initial ? initial.value : "";
    if (initial) initial.parentNode.removeChild(initial);
    setText(el, text);
    // The draft's text, as a text area would give it.
    Object.defineProperty(el, "value", { get: function() { return getText(el); } });
    el.addEventListener("input", function(e) {
      if (!e.target.classList || !e.target.classList.contains("rw-chunk")) return;
      fit(e.target);
      rebalance(el, e.target);
      updateGutter(el);
    });
    el.addEventListener("keydown", function(e) { onKey(el, e); });
  }

  function setReadOnly(el, readOnly) {
    el.rwReadOnly = readOnly;
    var tas = chunks(el);
    for (var i = 0; i < tas.length; i++) tas[i].readOnly = readOnly;
  }

  // A draft over the page's limit is not sent: the editor says so in its
  // status line, and the draft stays as the server last read it. Counting
  // UTF-8 bytes is only needed near the limit.
  function overLimit(el) {
    var max = Number(el.getAttribute("data-max-bytes")) || Infinity;
    var text = getText(el), size = text.length;
    if (size <= max / 3) {
      size = 0;
    } else if (size <= max) {
      size = new TextEncoder().encode(text).length;
    }
    var status = document.getElementById("rw-draft-limit");
    var over = size > max;
    if (status) {
      status.textContent = over
        ? "The draft is over the page's limit of " + max.toLocaleString("en") +
          " bytes (this text: " + size.toLocaleString("en") + " or more): it is not read " +
          "until it is shorter. For larger files use robots_read() in R."
        : "";
    }
    return over;
  }

  var binding = new Shiny.InputBinding();
  $.extend(binding, {
    find: function(scope) { return $(scope).find(".rw-editor-input"); },
    getValue: function(el) { ensure(el); return getText(el); },
    setValue: function(el, value) { ensure(el); setText(el, value); },
    receiveMessage: function(el, data) {
      ensure(el);
      if (data.value !== undefined) setText(el, data.value);
      if (data.readonly !== undefined) setReadOnly(el, !!data.readonly);
      $(el).trigger("change");
    },
    subscribe: function(el, callback) {
      ensure(el);
      // While the server works on a draft, later edits wait, and only the
      // latest is sent when it is done: quick typing on a large file costs
      // one redraw at a time, never a queue of stale drafts.
      var waiting = null;
      function offer(deferrable) {
        if (overLimit(el)) return;
        if (document.documentElement.classList.contains("shiny-busy")) {
          waiting = waiting === false ? false : deferrable;
          return;
        }
        callback(deferrable);
      }
      $(document).on("shiny:idle.rwEditor" + el.id, function() {
        if (waiting === null) return;
        var deferrable = waiting;
        waiting = null;
        offer(deferrable);
      });
      $(el).on("input.rwEditor rw-editor-change.rwEditor", function() { offer(true); });
      $(el).on("change.rwEditor", function() { offer(false); });
    },
    unsubscribe: function(el) {
      $(el).off(".rwEditor");
      $(document).off(".rwEditor" + el.id);
    },
    getRatePolicy: function() { return { policy: "debounce", delay: 250 }; }
  });
  Shiny.inputBindings.register(binding, "ruleward.editor");

  function editorEl() { return document.getElementById("draft_text"); }

  function goToLine(n) {
    var el = editorEl();
    if (!el) return;
    var tas = chunks(el), k = n;
    for (var i = 0; i < tas.length; i++) {
      var count = lines(tas[i].value);
      if (k <= count || i === tas.length - 1) {
        var text = tas[i].value, start = 0;
        for (var j = 1; j < k; j++) {
          var nl = text.indexOf("\n", start);
          if (nl === -1) break;
          start = nl + 1;
        }
        var stop = text.indexOf("\n", start);
        tas[i].focus({ preventScroll: true });
        tas[i].setSelectionRange(start, stop === -1 ? text.length : stop);
        var box = el.querySelector(".rw-scroll");
        box.scrollTop = Math.max(0, (n - 1) * LINE - box.clientHeight / 3);
        return;
      }
      k -= count;
    }
  }

  // The lines an answer used: the line number coloured in the gutter, and
  // a band behind the line's text.
  function setMarks(msg) {
    var g = gutter(), el = editorEl();
    if (!g || !el) return;
    var old = g.querySelectorAll(".rw-match, .rw-decides, .rw-group");
    for (var i = 0; i < old.length; i++) { old[i].className = ""; old[i].removeAttribute("title"); }
    var col = column(el), bands = col.querySelectorAll(".rw-band");
    for (var j = 0; j < bands.length; j++) col.removeChild(bands[j]);
    (msg.lines || []).forEach(function(m) {
      var num = g.children[m.line - 1];
      if (!num) return;
      num.className = "rw-" + m.kind;
      num.title = m.note;
      var band = document.createElement("div");
      band.className = "rw-band rw-band-" + m.kind;
      band.style.top = ((m.line - 1) * LINE) + "px";
      band.setAttribute("aria-hidden", "true");
      col.insertBefore(band, col.firstChild);
    });
  }

  // ---- The rows of the verdicts table ------------------------------------------
  var lastRow = null;

  function answerPanel() { return document.getElementById("rw-answer-panel"); }

  function inView(el) {
    var r = el.getBoundingClientRect();
    return r.top >= 0 && r.top < (window.innerHeight || document.documentElement.clientHeight);
  }

  // A row picked: its URL and crawler go to the answer at the top, which is
  // brought into view where it is not beside the table.
  // The rows of the URL and crawler in the answer, marked.
  function markRows() {
    var url = $.trim($("#test_url").val() || ""), agent = $.trim($("#test_agent").val() || "");
    var rows = document.querySelectorAll("tr.rw-row");
    for (var i = 0; i < rows.length; i++) {
      var on = rows[i].getAttribute("data-url") === url && rows[i].getAttribute("data-agent") === agent;
      rows[i].classList.toggle("rw-selected", on);
      var b = rowButton(rows[i]);
      if (b && on) b.setAttribute("aria-current", "true");
      else if (b) b.removeAttribute("aria-current");
    }
  }

  function pickRow(tr) {
    var url = tr.getAttribute("data-url"), agent = tr.getAttribute("data-agent");
    $("#test_url").val(url).trigger("change");
    $("#test_agent").val(agent).trigger("change");
    lastRow = {url: url, agent: agent};
    markRows();
    var panel = answerPanel();
    if (panel && !inView(panel)) {
      panel.scrollIntoView({block: "start"});
      var back = document.getElementById("rw-back");
      if (back) back.hidden = false;
    }
  }

  function rowButton(tr) { return tr ? tr.querySelector("button.rw-pick") : null; }

  document.addEventListener("keydown", function(e) {
    var b = e.target;
    if (!b.classList || !b.classList.contains("rw-pick")) return;
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    // To the next row of another URL or crawler: the rows of one question
    // share its answer.
    var tr = b.closest("tr"), key = tr.getAttribute("data-url") + "\n" + tr.getAttribute("data-agent");
    var next = tr;
    do {
      next = e.key === "ArrowDown" ? next.nextElementSibling : next.previousElementSibling;
    } while (next && next.getAttribute("data-url") + "\n" + next.getAttribute("data-agent") === key);
    var to = rowButton(next);
    if (!to) return;
    e.preventDefault();
    to.focus();
    pickRow(to.closest("tr"));
  });

  // ---- Clicks -----------------------------------------------------------------
  document.addEventListener("click", function(e) {
    var el = e.target.closest ?
      e.target.closest(".rw-goto, tr.rw-row, button.rw-sort, button.rw-page, #rw-back") : null;
    if (!el || !window.Shiny) return;
    if (el.classList.contains("rw-goto")) {
      e.preventDefault();
      goToLine(parseInt(el.getAttribute("data-line"), 10));
    } else if (el.classList.contains("rw-row")) {
      pickRow(el);
    } else if (el.classList.contains("rw-sort")) {
      Shiny.setInputValue(el.getAttribute("data-table") + "_sort",
                          {column: el.getAttribute("data-column")}, {priority: "event"});
    } else if (el.classList.contains("rw-page")) {
      Shiny.setInputValue(el.getAttribute("data-table") + "_page",
                          {page: parseInt(el.getAttribute("data-page"), 10)},
                          {priority: "event"});
    } else if (el.id === "rw-back") {
      el.hidden = true;
      if (!lastRow) return;
      var rows = document.querySelectorAll("tr.rw-row");
      for (var i = 0; i < rows.length; i++) {
        if (rows[i].getAttribute("data-url") === lastRow.url &&
            rows[i].getAttribute("data-agent") === lastRow.agent) {
          rows[i].scrollIntoView({block: "center"});
          var b = rowButton(rows[i]);
          if (b) b.focus();
          return;
        }
      }
    }
  });

  $(document).on("input change", "#test_url, #test_agent", markRows);
  $(document).on("shiny:value", function(e) {
    if (e.name === "results") setTimeout(markRows, 0);
  });

  $(document).on("shiny:connected", function() {
    Shiny.addCustomMessageHandler("rw-marks", setMarks);
  });
})();
