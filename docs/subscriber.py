#!/usr/bin/env python3
"""Prints the line rate and the gaps of a linescope stream, about once a second:
   subscriber.py [ENDPOINT [SECONDS]]   (tcp://127.0.0.1:5556, until Ctrl+C)"""
import struct, sys, time
import numpy as np
import zmq

endpoint = sys.argv[1] if len(sys.argv) > 1 else "tcp://127.0.0.1:5556"
until = time.monotonic() + float(sys.argv[2]) if len(sys.argv) > 2 else float("inf")
socket = zmq.Context().socket(zmq.SUB)
socket.setsockopt(zmq.SUBSCRIBE, b"")
socket.setsockopt(zmq.RCVTIMEO, 200)
socket.connect(endpoint)
expected, gaps, lines, since = None, 0, 0, None
while time.monotonic() < until:
    try:
        message = socket.recv()
    except zmq.Again:
        continue
    version, header, width, _, first, count, _, serial = struct.unpack_from("<HHHHQII32s", message)
    micros = np.frombuffer(message, "<u8", count, header)  # when the reader took each line
    frames = np.frombuffer(message, np.uint8, count * width, header + 8 * count).reshape(count, width)
    if expected is not None and first != expected:
        gaps += 1
        print(f"gap: lines {expected} to {first - 1} missing", flush=True)
    expected, lines, since = first + count, lines + count, micros[0] if since is None else since
    if micros[-1] - since >= 1000000:
        name = serial.rstrip(b"\0").decode()
        print(f"{name}: {lines * 1e6 / (micros[-1] - since):.0f} lines/s, {gaps} gaps, line {expected - 1},"
              f" mean count {frames.mean():.1f}", flush=True)
        lines, since = 0, micros[-1]
