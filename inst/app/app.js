// The tester page: line numbers beside the draft, marks for the lines that
// decide, links to lines, and the clicks of the tables.
(function() {
  "use strict";

  function editor() { return document.getElementById("draft_text"); }
  function gutter() { return document.getElementById("rw-gutter"); }

  function lineCount(text) {
    var n = 1;
    for (var i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
    return n;
  }

  // One element per line, added or removed as lines come and go, so that a
  // keystroke in a long file does not rebuild the whole gutter.
  function updateGutter() {
    var ta = editor(), g = gutter();
    if (!ta || !g) return;
    var n = lineCount(ta.value), have = g.childElementCount;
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
    g.scrollTop = ta.scrollTop;
  }

  function setMarks(msg) {
    var g = gutter();
    if (!g) return;
    var old = g.querySelectorAll(".rw-match, .rw-decides");
    for (var i = 0; i < old.length; i++) old[i].className = "";
    (msg.matches || []).forEach(function(n) {
      var el = g.children[n - 1];
      if (el) el.className = "rw-match";
    });
    (msg.decides || []).forEach(function(n) {
      var el = g.children[n - 1];
      if (el) el.className = "rw-decides";
    });
  }

  function goToLine(n) {
    var ta = editor();
    if (!ta) return;
    var text = ta.value, start = 0;
    for (var k = 1; k < n; k++) {
      var next = text.indexOf("\n", start);
      if (next === -1) break;
      start = next + 1;
    }
    var end = text.indexOf("\n", start);
    if (end === -1) end = text.length;
    ta.focus();
    ta.setSelectionRange(start, end);
    var height = parseFloat(getComputedStyle(ta).lineHeight) || 18;
    ta.scrollTop = Math.max(0, (n - 1) * height - ta.clientHeight / 3);
    updateGutter();
  }

  document.addEventListener("DOMContentLoaded", function() {
    var ta = editor();
    if (!ta) return;
    ["input", "change", "scroll", "keyup"].forEach(function(type) {
      ta.addEventListener(type, updateGutter);
    });
    updateGutter();
  });

  // Typed, set by the server or by a test driver: every change of the
  // draft passes through Shiny's input events.
  $(document).on("shiny:updateinput", function(e) {
    if (e.target && e.target.id === "draft_text") setTimeout(updateGutter, 0);
  });
  $(document).on("shiny:inputchanged", function(e) {
    if (e.name === "draft_text") setTimeout(updateGutter, 0);
  });

  document.addEventListener("click", function(e) {
    var el = e.target.closest ? e.target.closest(".rw-goto, tr.rw-row, th.rw-sort, button.rw-page") : null;
    if (!el || !window.Shiny) return;
    if (el.classList.contains("rw-goto")) {
      e.preventDefault();
      goToLine(parseInt(el.getAttribute("data-line"), 10));
    } else if (el.classList.contains("rw-row")) {
      var rows = document.querySelectorAll("tr.rw-selected");
      for (var i = 0; i < rows.length; i++) rows[i].classList.remove("rw-selected");
      el.classList.add("rw-selected");
      Shiny.setInputValue("rw_row", {url: el.getAttribute("data-url"),
                                     agent: el.getAttribute("data-agent")},
                          {priority: "event"});
    } else if (el.classList.contains("rw-sort")) {
      Shiny.setInputValue(el.getAttribute("data-table") + "_sort",
                          {column: el.getAttribute("data-column")}, {priority: "event"});
    } else if (el.classList.contains("rw-page")) {
      Shiny.setInputValue(el.getAttribute("data-table") + "_page",
                          {page: parseInt(el.getAttribute("data-page"), 10)},
                          {priority: "event"});
    }
  });

  $(document).on("shiny:connected", function() {
    Shiny.addCustomMessageHandler("rw-marks", setMarks);
    Shiny.addCustomMessageHandler("rw-readonly", function(msg) {
      var ta = editor();
      if (ta) ta.readOnly = !!msg.readonly;
    });
  });
})();
