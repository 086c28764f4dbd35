#!/usr/bin/env python3
"""A TCP proxy that delays every byte by the same time each way, as a slow network would.

Accepts on 127.0.0.1 (a port of the system's choice) and forwards each connection to a Unix
socket, such as the one of the benchmarks' own PostgreSQL server. Each chunk read on one side is
written to the other side its delay after it was read, in order, so a round trip through the
proxy costs twice the delay on top of the server's time.

Prints the port it listens on as the first line of its standard output, then a line
"connections N" each time a connection is accepted (N counting from 1). It ends when its
standard input closes (its parent went) or after --lifetime seconds, whichever comes first.

With --cut-after TEXT it also plays a connection lost at the worst moment, once: the first
chunk from a client that holds TEXT (such as COMMIT) is forwarded to the server, but nothing the
server answers on that connection reaches the client, and both sides are closed shortly after.

    delay_proxy.py --socket /tmp/dir/.s.PGSQL.5432 --delay-ms 25
"""

import argparse
import asyncio
import sys


async def pump(reader, writer, delay, on_chunk=None, dropping=lambda: False):
    """Copies reader to writer, each chunk written delay seconds after it was read.

    on_chunk(data) is called for every chunk read; chunks are dropped while dropping() is true.
    """
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if dropping():
                continue
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.create_task(send())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if on_chunk:
                on_chunk(data)
            queue.put_nowait((loop.time() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((loop.time() + delay, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", required=True, help="the Unix socket to forward to")
    parser.add_argument("--delay-ms", type=float, default=25.0, help="delay each way")
    parser.add_argument("--lifetime", type=float, default=3600.0, help="seconds at most")
    parser.add_argument("--cut-after", help="cut the first connection that sends this text")
    options = parser.parse_args()
    delay = options.delay_ms / 1000.0
    accepted = 0
    cut_text = options.cut_after.encode() if options.cut_after else None

    async def serve(client_reader, client_writer):
        nonlocal accepted
        accepted += 1
        print(f"connections {accepted}", flush=True)
        try:
            server_reader, server_writer = await asyncio.open_unix_connection(options.socket)
        except OSError:
            client_writer.close()
            return
        cut = False

        def watch(data):
            nonlocal cut, cut_text
            if cut_text and cut_text in data:
                cut_text = None  # once
                cut = True
                print("cut", flush=True)

                def close():
                    for writer in (client_writer, server_writer):
                        writer.close()

                # The server has the chunk in time to act on it; its answer never comes.
                asyncio.get_running_loop().call_later(delay + 0.3, close)

        try:
            await asyncio.gather(
                pump(client_reader, server_writer, delay, on_chunk=watch),
                pump(server_reader, client_writer, delay, dropping=lambda: cut),
            )
        except asyncio.CancelledError:
            pass  # the proxy is ending
        finally:
            for writer in (client_writer, server_writer):
                writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)

    loop = asyncio.get_running_loop()
    stdin_closed = loop.create_future()

    def on_stdin():
        if not sys.stdin.buffer.read1(4096):
            loop.remove_reader(sys.stdin.fileno())
            if not stdin_closed.done():
                stdin_closed.set_result(None)

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    async with server:
        try:
            await asyncio.wait_for(stdin_closed, options.lifetime)
        except asyncio.TimeoutError:
            pass


if __name__ == "__main__":
    asyncio.run(main())
