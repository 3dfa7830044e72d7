#!/usr/bin/env python3
"""Writes the seed corpus of AssimpSceneFuzz: scenes in the byte grammar of
View/Tests/Support/AssimpSceneBytes.h (keep the two together). Usage: make_assimp_seeds.py FOLDER"""
import os
import sys

# Entries of the grammar's tables.
BOX, BOX_TRANSLATION, BOX_ROTATION, LAMP, EMPTY, LONG_PIVOT, TOO_LONG, BONE = range(8)
STAR0, STAR1, STAR_MINUS1, STAR_ABC, STAR99, NO_TEXTURE, WOOD, MAPS_WOOD, DRIVE_WOOD, STAR = range(10)
UP_AXIS, UNIT_SCALE_FACTOR, SOURCE_FORMAT, OTHER = range(4)
V0, V1, V2, V_HALF, V_INCH, V_MINUS1, V24, V1000, V_NAN, V_INF, V_MINUS_INF, V_HUGE, V20 = range(13)
BOOL, INT32, UINT64, FLOAT, DOUBLE, STRING, VECTOR, NESTED = range(8)
IDENTITY, MOVED, QUARTER_TURN, DOUBLED, FLAT, NAN_SCALE = range(6)
UNDEFINED, DIRECTIONAL, POINT, SPOT, AMBIENT, AREA = range(6)


def coordinate(c):
    return int(c * 16 + 128)


def node(name, parent=None, meshes=(), transform=IDENTITY):
    assert len(meshes) < 3
    return ([name] + ([] if parent is None else [parent]) + [len(meshes)] + list(meshes) + [transform])


def mesh(vertices, faces, flags=0, material=0):
    assert len(vertices) < 12 and len(faces) < 12 and all(len(face) < 5 for face in faces)
    out = [len(vertices)] + [coordinate(c) for v in vertices for c in v] + [len(faces)]
    for face in faces:
        out += [len(face)] + list(face)
    return out + [flags, material]


def material(opacity=None, diffuse=None, specular=None, shininess=None, two_sided=None, texture=None):
    flags, values = 0, []
    for bit, value in ((1, opacity), (2, diffuse), (4, specular), (8, shininess), (16, two_sided), (32, texture)):
        if value is not None:
            flags |= bit
            values += value if isinstance(value, list) else [value]
    return [flags] + values


def compressed(name, data):
    return [name, 0, len(data)] + list(data)


def texels(name, width, height, rgba):
    return [name, 1, width - 1, height - 1] + rgba


def png(name):
    return [name, 2]


def light(kind, name, diffuse=(V1, V1, V1), position=(0, 0, 0), direction=(0, 0, -1), cones=(V_HALF, V1)):
    return ([kind, name] + list(diffuse) + [coordinate(c) for c in position] +
            [coordinate(c) for c in direction] + list(cones))


def channel(name, positions=(), rotations=(), scalings=()):
    assert len(positions) < 6 and len(rotations) < 6 and len(scalings) < 6
    out = [name, len(positions)]
    for time, value in positions:
        out += [time] + [coordinate(c) for c in value]
    out += [len(rotations)]
    for time, value in rotations:
        out += [time] + list(value)
    out += [len(scalings)]
    for time, value in scalings:
        out += [time] + [coordinate(c) for c in value]
    return out


def animation(name, duration, ticks, channels):
    assert len(channels) < 4
    return [name, duration, ticks, len(channels)] + [b for c in channels for b in c]


def scene(nodes, meshes=(), materials=(), textures=(), lights=(), animations=(), metadata=()):
    assert 0 < len(nodes) <= 16 and len(meshes) < 6 and len(materials) < 4 and len(textures) < 4
    assert len(lights) < 6 and len(animations) < 3 and len(metadata) < 8
    out = [len(nodes) - 1, len(meshes), len(materials), len(textures), len(lights), len(animations), len(metadata)]
    for part in (metadata, nodes, meshes, materials, textures, lights, animations):
        for entry in part:
            out += entry
    return bytes(out)


TRIANGLE = mesh([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)], flags=3)

SEEDS = {
    # A Y-up file in inches whose root begins a pivot chain.
    "pivot_root": scene(
        [node(BOX_TRANSLATION, transform=MOVED), node(BOX_ROTATION, 0, transform=QUARTER_TURN),
         node(BOX, 1, [0], DOUBLED)],
        [TRIANGLE],
        [material(diffuse=[V1, V0, V0, V1], shininess=V_HALF, two_sided=0)],
        metadata=[[UP_AXIS, INT32, 1], [UNIT_SCALE_FACTOR, FLOAT, V_INCH]]),
    # Faces past their vertices, of every size, a mesh number past the meshes, a material
    # number past the materials, and a mesh of points and lines.
    "faces": scene(
        [node(BOX, meshes=[0, 9]), node(LAMP, 0, [1])],
        [mesh([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)],
              [(0, 1, 2), (0, 1, 4), (255, 0, 1), (3,), (1, 2), (0, 1, 2, 3), ()], flags=7, material=7),
         mesh([(0, 0, 0), (1, 0, 0), (2, 0, 0)], [(0,), (1, 2)])]),
    # Embedded texture names that select none, and one that is no picture.
    "textures_refused": scene(
        [node(BOX, meshes=[0])], [TRIANGLE],
        [material(texture=STAR_MINUS1), material(texture=STAR_ABC), material(opacity=V_HALF, texture=STAR99)],
        [compressed(NO_TEXTURE, b"not a picture")]),
    # Embedded textures by number and by whole name, compressed and as texels, and file names
    # that find nothing.
    "textures_embedded": scene(
        [node(BOX, meshes=[0])], [TRIANGLE],
        [material(texture=STAR1), material(texture=WOOD), material(texture=DRIVE_WOOD)],
        [png(MAPS_WOOD), texels(NO_TEXTURE, 2, 2, [255, 0, 0, 255] * 4), png(WOOD)]),
    # Names of 1018 bytes with a pivot suffix and of 1024, on nodes and a light.
    "long_names": scene(
        [node(LONG_PIVOT), node(LONG_PIVOT, 0), node(TOO_LONG, 1, [0])], [TRIANGLE],
        lights=[light(POINT, TOO_LONG), light(SPOT, LONG_PIVOT)]),
    # Metadata of every type, of the wrong types for the axis and the unit, nested, repeated.
    "metadata": scene(
        [node(BOX, meshes=[0])], [TRIANGLE],
        metadata=[[UP_AXIS, FLOAT, V1], [UNIT_SCALE_FACTOR, INT32, 2], [SOURCE_FORMAT, STRING, BOX],
                  [OTHER, NESTED], [OTHER, BOOL, 1], [OTHER, UINT64, 200], [UNIT_SCALE_FACTOR, DOUBLE, V_NAN]]),
    # Lights of every type, under turned and flattened nodes, with colours and cones that are
    # no numbers or below zero.
    "lights": scene(
        [node(BOX, meshes=[0], transform=QUARTER_TURN), node(LAMP, 0, transform=FLAT), node(BONE, 0, transform=NAN_SCALE)],
        [TRIANGLE],
        lights=[light(UNDEFINED, LAMP), light(DIRECTIONAL, LAMP, (V2, V1, V0)), light(POINT, BONE, (V_NAN, V_INF, V_MINUS1)),
                light(SPOT, BOX, cones=(V_NAN, V_MINUS_INF)), light(AMBIENT, LAMP)]),
    # Animations of negative length, and with duplicate, unordered and non-number key times,
    # two channels of one node and one of a node that is dropped.
    "animations": scene(
        [node(BOX, meshes=[0]), node(BONE, 0, [0]), node(LAMP, 0)], [TRIANGLE],
        animations=[
            animation(BOX, V_MINUS1, V24, [channel(BOX, positions=[(V0, (1, 0, 0))])]),
            animation(EMPTY, V20, V24, [
                channel(BOX, positions=[(V0, (0, 0, 0)), (V0, (1, 1, 1)), (V_NAN, (2, 0, 0)), (V20, (3, 0, 0)),
                                        (V2, (1, 0, 0))],
                        rotations=[(V0, (V1, V0, V0, V0)), (V_HALF, (V0, V0, V0, V0))],
                        scalings=[(V_INF, (2, 2, 2)), (V_HUGE, (1, 1, 1))]),
                channel(BOX, positions=[(V1000, (0, 0, 1))]),
                channel(LAMP, positions=[(V1, (0, 0, 1))])])]),
    # Nothing but a root without meshes.
    "empty": b"",
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
