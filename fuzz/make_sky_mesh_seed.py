#!/usr/bin/env python3
"""Writes a small sky-sphere mesh that seeds the mesh reader's fuzz corpus: a UV sphere of
radius 4096 with 4 segments and 2 rings, laid out as the engine's skysphere.dat (little-endian
int32 vertex and index counts, positions, texture coordinates, 16-bit triangle-list indices),
the same layout Tools/EnvironmentData writes at full size. Usage: make_sky_mesh_seed.py OUTPUT"""
import math
import struct
import sys

SEGMENTS, RINGS, RADIUS = 4, 2, 4096.0
COLUMNS = SEGMENTS + 1
positions, coordinates, indices = [], [], []
for ring in range(RINGS + 1):
    polar = math.pi * ring / RINGS
    for segment in range(COLUMNS):
        azimuth = 2 * math.pi * segment / SEGMENTS
        positions.append((RADIUS * math.sin(polar) * math.cos(azimuth),
                          RADIUS * math.sin(polar) * math.sin(azimuth), RADIUS * math.cos(polar)))
        coordinates.append((segment / SEGMENTS, 1 - ring / RINGS))
for ring in range(RINGS):
    for segment in range(SEGMENTS):
        upper = ring * COLUMNS + segment
        lower = upper + COLUMNS
        if ring != 0:
            indices += [upper, lower, upper + 1]
        if ring != RINGS - 1:
            indices += [upper + 1, lower, lower + 1]
out = struct.pack("<ii", len(positions), len(indices))
out += b"".join(struct.pack("<3f", *p) for p in positions)
out += b"".join(struct.pack("<2f", *c) for c in coordinates)
out += b"".join(struct.pack("<H", i) for i in indices)
with open(sys.argv[1], "wb") as f:
    f.write(out)
