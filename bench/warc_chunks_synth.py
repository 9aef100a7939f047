# A crawl archive of distinct robots.txt bodies for bench/warc_chunks_bench.R:
# for site i, a request and a 200 response for https://site<i>.example/robots.txt
# whose body is a corpus file (in turn) and a comment line naming the site, so
# that no two bodies are alike; one gzip member per record, as crawls write
# them.
#   python3 bench/warc_chunks_synth.py CORPUS_DIR SITES OUT.warc.gz
import os, sys, zlib

corpus, n_sites, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(f for f in os.listdir(corpus) if f.endswith(".txt"))
bodies = [open(os.path.join(corpus, f), "rb").read() for f in names]

def member(data):
    z = zlib.compressobj(1, zlib.DEFLATED, 31)
    return z.compress(data) + z.flush()

def record(kind, uri, block, date, i):
    head = ("WARC/1.1\r\nWARC-Type: %s\r\nWARC-Target-URI: %s\r\nWARC-Date: %s\r\n"
            "WARC-Record-ID: <urn:uuid:%08x-0000-4000-8000-%012x>\r\n"
            "Content-Type: application/http; msgtype=%s\r\nContent-Length: %d\r\n\r\n"
            % (kind, uri, date, i, 2 * i + (kind == "response"), kind, len(block)))
    return head.encode() + block + b"\r\n\r\n"

plain = 0
with open(out, "wb") as f:
    for i in range(1, n_sites + 1):
        host = "site%07d.example" % i
        uri = "https://%s/robots.txt" % host
        body = bodies[(i - 1) % len(bodies)] + ("\n# %s\n" % host).encode()
        http = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body) + body
        req = ("GET /robots.txt HTTP/1.1\r\nHost: %s\r\n\r\n" % host).encode()
        for rec in (record("request", uri, req, "2025-03-01T00:00:00Z", i),
                    record("response", uri, http, "2025-03-01T00:00:01Z", i)):
            plain += len(rec)
            f.write(member(rec))
print(plain)
