"""Load on the control server: 16 clients at once, each sending a fixed number of requests that
mix inspections of the document and edits of the client's own layer. Every request must get
exactly one reply carrying its own id, and the document must end holding exactly the last edit
each client sent. Prints the requests per second and the 99th-percentile latency.

    control_load.py <corvanthel executable> [requests per client]
"""
import json, os, socket, sys, tempfile, threading, time

from control_session import start as start_program

CLIENTS = 16
REQUESTS = int(sys.argv[2]) if len(sys.argv) > 2 else 500
DEADLINE = 600  # seconds for the whole load


class Client:
    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=90)
        self.stream = self.sock.makefile("rw", encoding="utf-8")
        self.ask({"id": "auth", "method": "auth", "params": {"token": token}})

    def ask(self, request):
        self.stream.write(json.dumps(request) + "\n")
        self.stream.flush()
        line = self.stream.readline()
        assert line, ("connection closed", request)
        reply = json.loads(line)
        assert reply.get("id") == request.get("id"), ("crossed reply", request, reply)
        return reply

    def run(self, command, **params):
        reply = self.ask({"id": command, "method": "engine.execute", "params": {"command": command, "params": params}})
        assert reply["ok"], reply
        return reply["result"]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, CORVANTHEL_CONFIG_DIR=os.path.join(tmp, "config"))
        app, port, token, _ = start_program(sys.argv[1], env=env)

        # One document; each client owns one layer of it, since engine commands act on the
        # active document.
        setup = Client(port, token)
        setup.run("file.new", width=32, height=32, name="load")
        layer_ids = []
        for c in range(CLIENTS):
            setup.run("layer.new.layer", name=f"client {c}")
            layer_ids.append(setup.run("document.inspect")["activeLayer"])
        # The setup connection is the first client: the server serves 16 at a time.
        clients = [setup] + [Client(port, token) for _ in range(CLIENTS - 1)]
        latencies = [[] for _ in range(CLIENTS)]
        failures = []
        start = threading.Barrier(CLIENTS + 1)

        def work(c):
            try:
                client = clients[c]
                start.wait()
                for k in range(REQUESTS):
                    if k % 2:
                        request = {"id": f"{c}:{k}", "method": "engine.execute", "params": {
                            "command": "layer.setProps",
                            "params": {"layer": layer_ids[c], "name": f"client {c} edit {k}"}}}
                    else:
                        request = {"id": f"{c}:{k}", "method": "engine.execute",
                                   "params": {"command": "document.inspect", "params": {}}}
                    t0 = time.perf_counter()
                    reply = client.ask(request)
                    latencies[c].append(time.perf_counter() - t0)
                    assert reply["ok"], reply
            except Exception as e:  # reported below
                failures.append((c, repr(e)))

        threads = [threading.Thread(target=work, args=(c,)) for c in range(CLIENTS)]
        for t in threads: t.start()
        start.wait()
        t0 = time.perf_counter()
        for t in threads: t.join(DEADLINE)
        elapsed = time.perf_counter() - t0
        assert not any(t.is_alive() for t in threads), "the load did not finish in time"
        assert not failures, failures[:5]

        check = clients[0]
        names = {layer["id"]: layer["name"] for layer in check.run("document.inspect")["layers"]}
        last = REQUESTS - 1 if (REQUESTS - 1) % 2 else REQUESTS - 2
        for c in range(CLIENTS):
            assert names[layer_ids[c]] == f"client {c} edit {last}", (c, names[layer_ids[c]])
        check.ask({"id": "quit", "method": "app.quit", "params": {}})
        assert app.wait(timeout=60) == 0

        all_latencies = sorted(x for per in latencies for x in per)
        count = len(all_latencies)
        assert count == CLIENTS * REQUESTS
        p99 = all_latencies[min(count - 1, int(count * 0.99))]
        print(f"control load: {CLIENTS} clients x {REQUESTS} requests = {count} in {elapsed:.2f} s: "
              f"{count / elapsed:.0f} requests/s, p99 latency {p99 * 1000:.2f} ms")


main()
