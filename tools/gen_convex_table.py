#!/usr/bin/env python3
"""Generate src/GLCanvas/convex_table.cpp, the built-in table of 90 convex
polyhedra ("Halton shapes").

Each polyhedron is cut from F half-spaces n.x <= d. The normals come from a
Halton sequence (bases 2, 3, 5) folded into the unit ball and the offsets from
base 7, so the planes are generic: every vertex lies on exactly three planes
and the polytope is simple, with V = 2F - 4 vertices and E = 3F - 6 edges.
Draws that do not give such a polytope with all F planes as faces, that have
short edges, faces of more than 10 vertices, or points beyond the coordinate
bound after scaling are skipped; the sequence just moves on.

Only IEEE arithmetic and sqrt are used (no trigonometry), so the output does
not depend on the platform's libm: one index gives one shape in every build.
A model file stores the index, so the table must never change once released.

Usage: gen_convex_table.py [--check] [OUTPUT]
"""

import math
import os
import sys

COUNT = 90
VOLUME_MIN = 0.036032
VOLUME_MAX = 0.150904
COORD_LIMIT = 0.56

# Entries whose counts and volumes are fixed because other parts of the
# system (and stored models) describe them.
FIXED_FACES = [9, 10, 13, 11, 11, 8, 10, 11, 13, 10, 11, 11, 13, 13, 14, 10]
FIXED_VOLUMES = [0.105869, 0.123003, 0.069699, 0.069585,
                 0.049776, 0.060052, 0.067458, 0.10004]

# Quality bounds for an accepted polytope, before scaling (offsets near 1).
MIN_EDGE = 0.06
MIN_SLACK = 1e-4
MAX_FACE_VERTICES = 10


def radical_inverse(n, base):
    inv = 1.0 / base
    f = inv
    r = 0.0
    while n > 0:
        r += f * (n % base)
        n //= base
        f *= inv
    return r


class HaltonPlanes:
    """Endless stream of plane normals and offsets."""

    def __init__(self):
        self.n = 1

    def next_plane(self):
        while True:
            k = self.n
            self.n += 1
            x = 2.0 * radical_inverse(k, 2) - 1.0
            y = 2.0 * radical_inverse(k, 3) - 1.0
            z = 2.0 * radical_inverse(k, 5) - 1.0
            r2 = x * x + y * y + z * z
            # Inside the unit ball and away from the centre, so that the
            # normalised directions are spread evenly over the sphere.
            if r2 > 1.0 or r2 < 0.04:
                continue
            r = math.sqrt(r2)
            d = 0.8 + 0.4 * radical_inverse(k, 7)
            return (x / r, y / r, z / r), d


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1],
            a[2] * b[0] - a[0] * b[2],
            a[0] * b[1] - a[1] * b[0])


def solve3(n1, n2, n3, d1, d2, d3):
    """Point on three planes by Cramer's rule, or None when near-parallel."""
    c23 = cross(n2, n3)
    det = dot(n1, c23)
    if abs(det) < 1e-3:
        return None
    c31 = cross(n3, n1)
    c12 = cross(n1, n2)
    return tuple((d1 * c23[i] + d2 * c31[i] + d3 * c12[i]) / det
                 for i in range(3))


def build_polytope(normals, offsets):
    """Vertices and CCW faces of the polytope, or None when it is not a
    bounded simple polytope with every plane a face."""
    nf = len(normals)
    verts = []   # (point, (i, j, k))
    for i in range(nf):
        for j in range(i + 1, nf):
            for k in range(j + 1, nf):
                p = solve3(normals[i], normals[j], normals[k],
                           offsets[i], offsets[j], offsets[k])
                if p is None:
                    continue
                inside = True
                for m in range(nf):
                    if m in (i, j, k):
                        continue
                    slack = offsets[m] - dot(normals[m], p)
                    if abs(slack) < MIN_SLACK:
                        return None      # four planes nearly through a point
                    if slack < 0.0:
                        inside = False
                        break
                if inside:
                    verts.append((p, (i, j, k)))
    if len(verts) != 2 * nf - 4:
        return None

    # Edges are pairs of planes; each must join exactly two vertices
    # (an edge with one vertex would be a ray of an unbounded polyhedron).
    edges = {}
    for vi, (_, planes) in enumerate(verts):
        a, b, c = planes
        for e in ((a, b), (a, c), (b, c)):
            edges.setdefault(e, []).append(vi)
    for e, vs in edges.items():
        if len(vs) != 2:
            return None
        if math.sqrt(dot(sub(verts[vs[0]][0], verts[vs[1]][0]),
                         sub(verts[vs[0]][0], verts[vs[1]][0]))) < MIN_EDGE:
            return None
    if len(edges) != 3 * nf - 6:
        return None

    faces = []
    for f in range(nf):
        on = [vi for vi, (_, planes) in enumerate(verts) if f in planes]
        if len(on) < 3 or len(on) > MAX_FACE_VERTICES:
            return None
        # Walk the face's boundary: from a vertex, the next one shares the
        # face and one of the vertex's two other planes.
        neighbours = {}
        for vi in on:
            others = [q for q in verts[vi][1] if q != f]
            nb = []
            for q in others:
                e = (min(f, q), max(f, q))
                a, b = edges[e]
                nb.append(b if a == vi else a)
            neighbours[vi] = nb
        ring = [on[0]]
        prev, cur = None, on[0]
        while True:
            nb = neighbours[cur]
            nxt = nb[0] if nb[0] != prev else nb[1]
            if nxt == ring[0]:
                break
            ring.append(nxt)
            prev, cur = cur, nxt
            if len(ring) > len(on):
                return None
        if len(ring) != len(on):
            return None
        p0, p1, p2 = (verts[ring[0]][0], verts[ring[1]][0],
                      verts[ring[2]][0])
        if dot(cross(sub(p1, p0), sub(p2, p0)), normals[f]) < 0.0:
            ring = [ring[0]] + ring[1:][::-1]
        faces.append(ring)
    return [v[0] for v in verts], faces


def volume(points, faces):
    """Divergence theorem: sum of signed tetrahedra from the origin over a
    triangle fan of every face."""
    total = 0.0
    for ring in faces:
        p0 = points[ring[0]]
        for a, b in zip(ring[1:-1], ring[2:]):
            total += dot(p0, cross(points[a], points[b]))
    return total / 6.0


def face_count(index):
    if index < len(FIXED_FACES):
        return FIXED_FACES[index]
    # A permutation of 6..20 repeated over the rest of the table.
    return 6 + (index * 7) % 15


def target_volume(index):
    if index < len(FIXED_VOLUMES):
        return FIXED_VOLUMES[index]
    # A shuffled even grid over the allowed range, both ends included.
    k = index - len(FIXED_VOLUMES)
    n = COUNT - len(FIXED_VOLUMES)          # 82 values, steps of 1/81
    frac = ((k * 37) % n) / (n - 1)
    return VOLUME_MIN + (VOLUME_MAX - VOLUME_MIN) * frac


def make_entry(index, stream):
    nf = face_count(index)
    target = target_volume(index)
    while True:
        planes = [stream.next_plane() for _ in range(nf)]
        normals = [p[0] for p in planes]
        offsets = [p[1] for p in planes]
        poly = build_polytope(normals, offsets)
        if poly is None:
            continue
        points, faces = poly
        s = (target / volume(points, faces)) ** (1.0 / 3.0)
        points = [tuple(c * s for c in p) for p in points]
        if max(abs(c) for p in points for c in p) > COORD_LIMIT:
            continue
        offsets = [d * s for d in offsets]
        # Vertex order: sorted by coordinates, so the output does not depend
        # on the order of the triple loop.
        order = sorted(range(len(points)), key=lambda i: points[i])
        renum = {old: new for new, old in enumerate(order)}
        points = [points[i] for i in order]
        faces = [[renum[i] for i in ring] for ring in faces]
        # Each face starts at its lowest index, for readable data.
        faces = [ring[ring.index(min(ring)):] + ring[:ring.index(min(ring))]
                 for ring in faces]
        vol = volume(points, faces)
        assert abs(vol - target) <= 1e-12 * target, (index, vol, target)
        return {
            "points": points,
            "planes": [(n[0], n[1], n[2], d) for n, d in zip(normals, offsets)],
            "faces": faces,
            "volume": target,
        }


def fmt(x):
    r = repr(float(x))
    return "0.0" if r == "-0.0" else r


def emit(entries):
    out = []
    w = out.append
    w("// Generated by tools/gen_convex_table.py; do not edit by hand.")
    w("// The built-in convex polyhedra: each entry is a simple polytope cut")
    w("// from half-spaces with Halton-sequence normals, scaled to its volume.")
    w("// Model files store the index, so the data must stay as it is.")
    w("#include \"GLCanvas/convex_table.h\"")
    w("")
    w("namespace {")
    w("")
    w("struct ConvexEntry {")
    w("    unsigned int pointCount;")
    w("    unsigned int planeCount;")
    w("    const double* points;")
    w("    const double* planes;")
    w("    const unsigned int* polygons;")
    w("    double volume;")
    w("};")
    w("")
    for i, e in enumerate(entries):
        w("const double kPoints%d[] = {" % i)
        for p in e["points"]:
            w("    %s, %s, %s," % tuple(fmt(c) for c in p))
        w("};")
        w("const double kPlanes%d[] = {" % i)
        for p in e["planes"]:
            w("    %s, %s, %s, %s," % tuple(fmt(c) for c in p))
        w("};")
        w("const unsigned int kPolygons%d[] = {" % i)
        for ring in e["faces"]:
            w("    %d, %s," % (len(ring), ", ".join(str(v) for v in ring)))
        w("};")
        w("")
    w("const ConvexEntry kConvexTable[] = {")
    for i, e in enumerate(entries):
        w("    {%d, %d, kPoints%d, kPlanes%d, kPolygons%d, %s},"
          % (len(e["points"]), len(e["planes"]), i, i, i, fmt(e["volume"])))
    w("};")
    w("")
    w("constexpr int kConvexCount = int(sizeof(kConvexTable) / sizeof(kConvexTable[0]));")
    w("")
    w("const ConvexEntry* Entry(int index)")
    w("{")
    w("    return index >= 0 && index < kConvexCount ? &kConvexTable[index] : nullptr;")
    w("}")
    w("")
    w("} // namespace")
    w("")
    w("unsigned int GetConvexCount() { return kConvexCount; }")
    w("")
    w("unsigned int GetConvexPointCount(int index)")
    w("{")
    w("    const ConvexEntry* e = Entry(index);")
    w("    return e ? e->pointCount : 0;")
    w("}")
    w("")
    w("unsigned int GetConvexPlaneCount(int index)")
    w("{")
    w("    const ConvexEntry* e = Entry(index);")
    w("    return e ? e->planeCount : 0;")
    w("}")
    w("")
    w("const double* GetConvexPoints(int index)")
    w("{")
    w("    const ConvexEntry* e = Entry(index);")
    w("    return e ? e->points : nullptr;")
    w("}")
    w("")
    w("const double* GetConvexPlanes(int index)")
    w("{")
    w("    const ConvexEntry* e = Entry(index);")
    w("    return e ? e->planes : nullptr;")
    w("}")
    w("")
    w("const unsigned int* GetConvexPolygons(int index)")
    w("{")
    w("    const ConvexEntry* e = Entry(index);")
    w("    return e ? e->polygons : nullptr;")
    w("}")
    w("")
    w("double GetConvexVolume(int index)")
    w("{")
    w("    const ConvexEntry* e = Entry(index);")
    w("    return e ? e->volume : 0.0;")
    w("}")
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    path = args[0] if args else os.path.join(
        here, "..", "src", "GLCanvas", "convex_table.cpp")
    stream = HaltonPlanes()
    entries = [make_entry(i, stream) for i in range(COUNT)]
    text = emit(entries)
    if check:
        with open(path, encoding="utf-8") as f:
            if f.read() != text:
                print("%s is out of date" % path, file=sys.stderr)
                return 1
        return 0
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
