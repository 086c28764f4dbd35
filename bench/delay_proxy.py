#!/usr/bin/env python3
"""A TCP proxy that delays every byte by the same time each way, as a slow network would.

Accepts on 127.0.0.1 (a port of the system's choice) and forwards each connection to a Unix
socket, such as the one of the benchmarks' own PostgreSQL server. Each chunk read on one side is
written to the other side its delay after it was read, in order, so a round trip through the
proxy costs twice the delay on top of the server's time.

Prints the port it listens on as the first line of its standard output, then a line
"connections N" each time a connection is accepted (N counting from 1). It ends when its
standard input closes (its parent went) or after --lifetime seconds, whichever comes first.

    delay_proxy.py --socket /tmp/dir/.s.PGSQL.5432 --delay-ms 25
"""

import argparse
import asyncio
import sys


async def pump(reader, writer, delay):
    """Copies reader to writer, each chunk written delay seconds after it was read."""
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
    options = parser.parse_args()
    delay = options.delay_ms / 1000.0
    accepted = 0

    async def serve(client_reader, client_writer):
        nonlocal accepted
        accepted += 1
        print(f"connections {accepted}", flush=True)
        try:
            server_reader, server_writer = await asyncio.open_unix_connection(options.socket)
        except OSError:
            client_writer.close()
            return
        try:
            await asyncio.gather(
                pump(client_reader, server_writer, delay),
                pump(server_reader, client_writer, delay),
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
