#!/usr/bin/python3
"""graphview-snapshot's binary glTF file as Debian's Blender imports it (`blender -b`, with
`import_shading='SMOOTH'`, which the manual gives): each graph node one object of its name, an
empty whose two children are its sphere, in the node's colour, and its label; the camera and
the lines named; and the materials two, whatever the count of nodes.

    blender_import_test.py SNAPSHOT_PROGRAM [unittest arguments...]

Exits 77 (a skip to ctest), saying so, when blender is not installed."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SNAPSHOT = None

# Run inside Blender: imports sys.argv's file after "--" into an empty scene and writes what it
# made to the JSON file after it.
IMPORT = r"""
import bpy, json, sys
path, out = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=path, import_shading='SMOOTH')
objects = {}
for obj in bpy.data.objects:
    entry = {"type": obj.type, "parent": obj.parent.name if obj.parent else None,
             "children": sorted(child.name for child in obj.children)}
    if obj.type == 'MESH':
        mesh = obj.data
        entry["points"] = len(mesh.vertices)
        entry["colours"] = sorted({tuple(round(c, 4) for c in value.color[:3])
                                   for value in mesh.color_attributes[0].data}
                                  ) if mesh.color_attributes else []
    objects[obj.name] = entry
with open(out, "w") as file:
    json.dump({"objects": objects, "materials": len(bpy.data.materials)}, file)
"""


def glb_json(path):
    """The JSON chunk of the binary glTF file at `path`."""
    with open(path, "rb") as file:
        data = file.read()
    length = struct.unpack("<I", data[12:16])[0]
    return json.loads(data[20:20 + length])


def sphere_colours(path):
    """Each graph node's sphere colour as the file gives it, by the node's name: its points'
    first colour (the file's 16-bit fractions) times its material's."""
    gltf = glb_json(path)
    with open(path, "rb") as file:
        data = file.read()
    chunk = data[28 + struct.unpack("<I", data[12:16])[0]:]
    colours = {}
    for node in gltf["nodes"]:
        for child in node.get("children", []):
            mesh = gltf["nodes"][child].get("mesh")
            if mesh is None:
                continue
            primitive = gltf["meshes"][mesh]["primitives"][0]
            if "NORMAL" not in primitive["attributes"]:
                continue
            factor = gltf["materials"][primitive["material"]]["pbrMetallicRoughness"][
                "baseColorFactor"]
            accessor = gltf["accessors"][primitive["attributes"]["COLOR_0"]]
            view = gltf["bufferViews"][accessor["bufferView"]]
            at = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
            words = struct.unpack("<3H", chunk[at:at + 6])
            colours[node["name"]] = [factor[c] * words[c] / 65535 for c in range(3)]
    return colours


def graph_of(names, edges):
    """A graph file's text of `names` and the edges between them, (from, to) by index."""
    lines = [str(len(names))] + names + [str(len(edges))]
    for source, destination in edges:
        lines += [names[source], names[destination]]
    return "\n".join(lines) + "\n"


class BlenderImport(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="graphview-blender-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def imported(self, graph):
        """Blender's objects and materials of the file of `graph` at second 1, and the file."""
        with open(os.path.join(self.folder, "referer_final_b.txt"), "w", encoding="utf-8") as file:
            file.write(graph)
        path = os.path.join(self.folder, "graph.glb")
        run = subprocess.run([SNAPSHOT, "-s", "1", "-r", os.path.join(self.folder, "report.txt"),
                              "-g", path, self.folder], capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        script = os.path.join(self.folder, "import.py")
        with open(script, "w") as file:
            file.write(IMPORT)
        out = os.path.join(self.folder, "imported.json")
        run = subprocess.run(["blender", "-b", "--factory-startup", "--python", script, "--",
                              path, out], capture_output=True, timeout=240)
        self.assertTrue(os.path.exists(out), "blender imported nothing: %s" %
                        run.stdout.decode(errors="replace")[-2000:])
        with open(out) as file:
            return json.load(file), path

    def test_each_node_one_object_of_its_name_over_its_sphere_in_its_colour_and_label(self):
        cases = (
            ("three nodes", ["a", "b", "c"], [(0, 1), (1, 2)]),
            ("names like pages", ["/", "/shop/item-1.html", "https://www.example.org/"],
             [(2, 0), (0, 1), (1, 1)]),
            ("twelve nodes", ["/page-%d" % i for i in range(12)],
             [(i, (i + 1) % 12) for i in range(12)]),
        )
        for name, names, edges in cases:
            with self.subTest(name):
                imported, path = self.imported(graph_of(names, edges))
                objects = imported["objects"]
                self.assertEqual(imported["materials"], 2, "materials")
                wanted = sphere_colours(path)
                for node in names:
                    self.assertIn(node, objects, "no object of the node's own name")
                    parent = objects[node]
                    self.assertEqual(parent["type"], "EMPTY", node + ": the parent's type")
                    self.assertEqual(len(parent["children"]), 2, node + ": children")
                    children = [objects[child] for child in parent["children"]]
                    # A sphere is one colour all over; a label has its letters' and its
                    # backing's.
                    spheres = [child for child in children if len(child["colours"]) == 1]
                    self.assertEqual(len(spheres), 1, node + ": spheres of one colour")
                    # Blender keeps a point's colour in 8 bits.
                    for got, want in zip(spheres[0]["colours"][0], wanted[node]):
                        self.assertAlmostEqual(got, want, delta=2 / 255,
                                               msg=node + ": the sphere's colour")
                for fixed in ("graphview camera", "graphview edges"):
                    self.assertIn(fixed, objects, "no object named " + fixed)
                renamed = [object_name for object_name in objects if object_name[-4:-3] == "." and
                           object_name[-3:].isdigit()]
                self.assertEqual(renamed, [], "objects Blender renamed, their name met twice")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SNAPSHOT = os.path.abspath(sys.argv.pop(1))
    if shutil.which("blender") is None:
        print("blender_import_test: skipped: blender is not installed")
        sys.exit(77)
    unittest.main()
