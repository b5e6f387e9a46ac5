// The page's own script. It draws the scene file it carries from that file's camera, lit and
// coloured as graphview draws its first frame, and lets the mouse or a finger turn, pan and
// zoom it. The file places each label; the letters come beside it, as data, with the nodes'
// names, places, label texts and edges; hovering or
// clicking a node, or finding it by name, shows its name, its edges and its neighbours. A name
// is only ever shown as text (see showText): the names come from web logs, and anyone who
// sends a request chooses them.
(function () {
  'use strict';

  var graph = JSON.parse(document.getElementById('graph-data').textContent);
  var edges = graph.edges || [];
  var status = document.getElementById('status');
  var tip = document.getElementById('tip');
  var search = document.getElementById('search');
  var results = document.getElementById('results');
  var panel = document.getElementById('node');
  var panelName = document.getElementById('node-name');
  var panelCounts = document.getElementById('node-counts');
  var linksTo = document.getElementById('links-to');
  var linkedFrom = document.getElementById('linked-from');

  // The one way a name reaches the page: as the text of an element, never parsed.
  function showText(element, text) {
    element.textContent = text;
  }

  // What a thrown value says: three.js throws strings as well as errors.
  function said(error) {
    return String(error && error.message ? error.message : error);
  }

  function fail(message) {
    showText(status, message);
    document.documentElement.setAttribute('data-scene', 'failed');
    console.error(message);
  }

  if (typeof THREE === 'undefined' || !THREE.OrbitControls) {
    fail('three.js did not load: this page cannot draw its scene.');
    return;
  }

  // The scene file's bytes, carried in base64.
  function sceneBytes() {
    var text = atob(document.getElementById('graph-scene').textContent);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i)
      bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }

  // ---- Reading the scene file -------------------------------------------------------------
  // The file keeps one glTF node per prop, as a glTF client expects. Drawn as it is, that is
  // one draw per sphere and per label; the page reads the file's own buffers and places
  // instead and draws all the spheres, all the edges and all the labels with a draw or a few
  // each.

  // The file's JSON and its binary chunk, from binary glTF or from glTF text whose buffer is
  // a data: address.
  function readScene(buffer) {
    var head = new DataView(buffer);
    var decoder = new TextDecoder();
    if (buffer.byteLength >= 20 && head.getUint32(0, true) === 0x46546C67) {
      var jsonLength = head.getUint32(12, true);
      var json = JSON.parse(decoder.decode(new Uint8Array(buffer, 20, jsonLength)));
      var binary = null;
      var at = 20 + jsonLength;
      if (at + 8 <= buffer.byteLength && head.getUint32(at + 4, true) === 0x004E4942)
        binary = buffer.slice(at + 8, at + 8 + head.getUint32(at, true));
      return {json: json, binary: binary};
    }
    var text = JSON.parse(decoder.decode(new Uint8Array(buffer)));
    var uri = text.buffers && text.buffers[0] && text.buffers[0].uri;
    var data = null;
    if (uri && uri.indexOf('base64,') >= 0) {
      var decoded = atob(uri.slice(uri.indexOf('base64,') + 7));
      var bytes = new Uint8Array(decoded.length);
      for (var k = 0; k < decoded.length; ++k)
        bytes[k] = decoded.charCodeAt(k);
      data = bytes.buffer;
    }
    return {json: text, binary: data};
  }

  var componentArrays = {5120: Int8Array, 5121: Uint8Array, 5122: Int16Array, 5123: Uint16Array,
                         5125: Uint32Array, 5126: Float32Array};
  var typeSizes = {SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT4: 16};

  // Accessor `index` of `file` as a packed typed array of its components, with the number of
  // components per element and, for integers, the value that stands for 1. Each is read once:
  // the spheres share theirs, which are read for the first and kept.
  function accessorOf(file, index) {
    file.read = file.read || new Map();
    if (!file.read.has(index))
      file.read.set(index, readAccessor(file, index));
    return file.read.get(index);
  }

  function readAccessor(file, index) {
    var accessor = file.json.accessors[index];
    var Kind = componentArrays[accessor.componentType];
    var size = typeSizes[accessor.type];
    var total = accessor.count * size;
    var one = accessor.normalized ? {5121: 255, 5123: 65535, 5120: 127, 5122: 32767}
                                        [accessor.componentType] || 1 : 1;
    if (accessor.bufferView === undefined || !file.binary)
      return {array: new Kind(total), size: size, one: one};
    var view = file.json.bufferViews[accessor.bufferView];
    var start = (view.byteOffset || 0) + (accessor.byteOffset || 0);
    var stride = view.byteStride || 0;
    var elementBytes = size * Kind.BYTES_PER_ELEMENT;
    if (!stride || stride === elementBytes) {
      var bytes = file.binary.slice(start, start + total * Kind.BYTES_PER_ELEMENT);
      return {array: new Kind(bytes), size: size, one: one};
    }
    var packed = new Kind(total);
    for (var i = 0; i < accessor.count; ++i)
      packed.set(new Kind(file.binary.slice(start + i * stride, start + i * stride + elementBytes)),
                 i * size);
    return {array: packed, size: size, one: one};
  }

  // Calls `visit(node, world matrix, index)` for each node of the file's scene, parents first.
  function walkNodes(file, visit) {
    var json = file.json;
    var scene = json.scenes ? json.scenes[json.scene || 0] : null;
    var stack = [];
    var roots = scene ? scene.nodes || [] : [];
    for (var r = roots.length - 1; r >= 0; --r)
      stack.push([roots[r], new THREE.Matrix4()]);
    while (stack.length > 0) {
      var top = stack.pop();
      var node = json.nodes[top[0]];
      var local = new THREE.Matrix4();
      if (node.matrix) {
        local.fromArray(node.matrix);
      } else {
        var t = node.translation || [0, 0, 0], q = node.rotation || [0, 0, 0, 1],
            s = node.scale || [1, 1, 1];
        local.compose(new THREE.Vector3(t[0], t[1], t[2]),
                      new THREE.Quaternion(q[0], q[1], q[2], q[3]),
                      new THREE.Vector3(s[0], s[1], s[2]));
      }
      var world = top[1].clone().multiply(local);
      visit(node, world, top[0]);
      var children = node.children || [];
      for (var c = children.length - 1; c >= 0; --c)
        stack.push([children[c], world]);
    }
  }

  function linearToScreen(c) {
    c = Math.min(Math.max(c, 0), 1);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * Math.pow(c, 1 / 2.4) - 0.055;
  }

  // ---- The labels' letters ------------------------------------------------------------------
  // The text source draws a label's letters side by side, a cell apart, each the same pixels
  // wherever it stands. The page carries, for each style of label, the cell of every byte a
  // text can hold, made from the text source's own triangles, and each label's text: a label
  // is its bytes' cells side by side from its origin, the pixels its triangles in the scene
  // file paint, without the file's bytes for every triangle of every letter.
  var letterStyles = graph.letters || [];
  // The text source's cells are one size whatever a label's colours.
  var LetterWidth = letterStyles.length > 0 ? letterStyles[0].width : 1;
  var cellHeight = letterStyles.length > 0 ? letterStyles[0].height : 1;
  var BytesDrawn = 255; // the cells of each style: bytes 1 to 255

  // A label's bytes: its text where the page has it, else its name's, in UTF-8.
  function labelBytes(node) {
    if (node.text === undefined)
      return new TextEncoder().encode(node.name);
    var bytes = new Uint8Array(node.text.length);
    for (var i = 0; i < bytes.length; ++i)
      bytes[i] = node.text.charCodeAt(i);
    return bytes;
  }

  // The place of byte `byte`'s cell in style `style`, as a label's runs of cells name it.
  function cellPlace(style, byte) {
    return style * BytesDrawn + byte - 1;
  }

  // ---- The labels, as one picture ---------------------------------------------------------
  // Every label's letters are copied side by side into sheets of one byte a pixel: 0 where
  // the label lets what is behind it show, else which of the label's two colours (its
  // letters' and their backing's) the pixel has. A label is then a rectangle each of whose
  // pixels is one look-up at a place its corners give, where finding each letter's cell first
  // took two and the arithmetic between: about half the time of a frame's labels in a
  // software renderer.

  // A cell's pixels, row by row from its bottom row, each 0 where clear or 1 + the index of
  // its colour among its style's.
  var cellCodes = [];

  function codesOf(place) {
    if (cellCodes[place])
      return cellCodes[place];
    var style = letterStyles[Math.floor(place / BytesDrawn)];
    var size = LetterWidth * cellHeight, first = (place % BytesDrawn) * size;
    var codes = new Uint8Array(size);
    for (var i = 0; i < size; ++i)
      codes[i] = style.pixels.charCodeAt(first + i) - 48;
    cellCodes[place] = codes;
    return codes;
  }

  // The two colours of a run of cells (a label's, of one style) as the screen shows them, and
  // the code in the sheet of each of its cells' codes: graphview's labels are one colour on a
  // backing of another, the first and the second the cells show.
  function runColours(run) {
    var style = letterStyles[run.style];
    var colours = style.colours.map(function (linear) {
      return [0, 1, 2].map(function (k) {
        return Math.round(linearToScreen(linear[k] / 255) * 255);
      });
    });
    while (colours.length < 2)
      colours.push(colours.length > 0 ? colours[0] : [0, 0, 0]);
    var sheetCode = new Uint8Array(style.colours.length + 1);
    for (var code = 1; code < sheetCode.length; ++code)
      sheetCode[code] = Math.min(code, 2);
    return {colours: colours, codes: sheetCode};
  }

  // Lays the runs' cells out in sheets of at most `largest` pixels a side, in rows as high as
  // the tallest cell, a clear pixel between neighbours so that no look-up at a rectangle's
  // edge takes its neighbour's pixel. A run wider than a sheet is cut into pieces. Returns
  // the sheets, each {width, height, data, pieces: [{run, first cell, cells, x, y, colours}]}.
  function labelSheets(runs, largest) {
    var width = Math.min(4096, largest), rowHeight = cellHeight + 1;
    var rowsInSheet = Math.max(1, Math.floor(Math.min(largest, 8192) / rowHeight));
    var widest = Math.max(1, Math.floor((width - 1) / LetterWidth));
    var sheets = [], sheet = null, x = 0, row = 0;
    runs.forEach(function (run, index) {
      var colours = runColours(run);
      for (var first = 0; first < run.places.length; first += widest) {
        var cells = Math.min(widest, run.places.length - first), wide = cells * LetterWidth + 1;
        if (sheet && x + wide > width) {
          x = 0;
          ++row;
        }
        if (!sheet || row >= rowsInSheet) {
          sheet = {pieces: [], rows: 0};
          sheets.push(sheet);
          x = 0;
          row = 0;
        }
        sheet.pieces.push({run: index, first: first, cells: cells, x: x, y: row * rowHeight,
                           colours: colours});
        sheet.rows = row + 1;
        x += wide;
      }
    });
    sheets.forEach(function (each) {
      each.width = width;
      each.height = each.rows * rowHeight;
      each.data = new Uint8Array(each.width * each.height);
      each.pieces.forEach(function (piece) {
        var places = runs[piece.run].places, map = piece.colours.codes;
        for (var c = 0; c < piece.cells; ++c) {
          var codes = codesOf(places[piece.first + c]), rows = codes.length / LetterWidth;
          for (var y = 0; y < rows; ++y) {
            var at = (piece.y + y) * each.width + piece.x + c * LetterWidth;
            for (var k = 0; k < LetterWidth; ++k)
              each.data[at + k] = map[codes[y * LetterWidth + k]];
          }
        }
      });
    });
    return sheets;
  }

  function sheetTexture(sheet) {
    var texture = new THREE.DataTexture(sheet.data, sheet.width, sheet.height,
                                        THREE.LuminanceFormat);
    texture.magFilter = THREE.NearestFilter;
    texture.minFilter = THREE.NearestFilter;
    texture.generateMipmaps = false;
    texture.needsUpdate = true;
    return texture;
  }

  // ---- Drawing as graphview draws ---------------------------------------------------------

  var renderer;
  try {
    // Smoothed by drawing finely (see render), not by the context's multisampling, which a
    // software renderer pays for on every frame of a turn.
    renderer = new THREE.WebGLRenderer({antialias: false});
  } catch (error) {
    fail('This browser cannot draw the scene: WebGL is not available (' + said(error) + ').');
    return;
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(window.innerWidth, window.innerHeight);
  // The viewer's background is a colour of the screen as it is, not a linear one.
  var background = new THREE.Color(graph.background[0], graph.background[1], graph.background[2]);
  renderer.setClearColor(background);
  document.body.insertBefore(renderer.domElement, document.body.firstChild);

  // How much of its colour a node, a label or an edge keeps when another node is chosen.
  var Dimmed = 0.25;

  // graphview lights its spheres with one light at the camera, diffuse only. Each sphere is
  // drawn here as a square facing the eye, just in front of the sphere and as large as its
  // outline, on which the sphere is traced: each pixel of the sphere gets its point's depth
  // and the light as it falls there, in the sphere's own colour (linear, as the file has it)
  // turned into the screen's. Two triangles a sphere, instead of the file's 448, keep a
  // graph of thousands of nodes turning on a machine without a GPU.
  //
  // A software renderer shades each pixel on its own, so the pixel's part is kept to what
  // differs from pixel to pixel. The ray through the pixel meets the sphere where
  // t² (a·a) - 2t (a·c) + c·c - r² = 0, a the square's point and c the centre: a·c varies
  // over the square as a does, so it comes interpolated, and c·c - r² once a corner. Only
  // the depth of the point met is needed, for its depth on the screen and for how squarely
  // it faces the light (the normal's z, (z - c.z) / r). The screen's curve of a colour lit
  // at f is 1.055 (colour f)^(1/2.4) - 0.055 above its straight foot: colour^(1/2.4) once a
  // corner, and f^(1/2.4) one value a pixel, by square roots (within a quarter of a level of
  // 255), which a software renderer takes far faster than powers.
  var sphereMaterial = new THREE.ShaderMaterial({
    extensions: {fragDepth: true},
    vertexShader: [
      'attribute vec3 centre;', 'attribute vec2 corner;', 'attribute vec3 colour;',
      'attribute float shade;', 'attribute float radius;',
      'varying vec3 vAt;', 'varying vec4 vSphere;', 'varying vec3 vLinear;',
      'varying vec3 vLifted;',
      'void main() {',
      '  vec3 middle = (viewMatrix * vec4(centre, 1.0)).xyz;',
      '  vec3 back = -normalize(middle);',
      '  vec3 across = normalize(cross(abs(back.y) < 0.99 ? vec3(0.0, 1.0, 0.0)',
      '                                                  : vec3(1.0, 0.0, 0.0), back));',
      '  vec3 up = cross(back, across);',
      '  vAt = middle + back * radius + (across * corner.x + up * corner.y) * radius;',
      '  vSphere = vec4(dot(vAt, middle), dot(middle, middle) - radius * radius, middle.z,',
      '                 1.0 / radius);',
      '  vLinear = colour * shade;',
      '  vLifted = 1.055 * pow(vLinear, vec3(1.0 / 2.4));',
      '  gl_Position = projectionMatrix * vec4(vAt, 1.0);',
      '}'].join('\n'),
    fragmentShader: [
      'uniform mat4 projectionMatrix;',
      'varying vec3 vAt;', 'varying vec4 vSphere;', 'varying vec3 vLinear;',
      'varying vec3 vLifted;',
      'void main() {',
      '  float across = dot(vAt, vAt), along = vSphere.x;',
      '  float gap = along * along - across * vSphere.y;',
      '  if (gap < 0.0) discard;',
      '  float z = vAt.z * (along - sqrt(gap)) / across;',
      '  float facing = max((z - vSphere.z) * vSphere.w, 0.0);',
      // The projection's depth of a point z before the camera, from its two terms for z.
      '  gl_FragDepthEXT = 0.5 * (1.0 - projectionMatrix[2][2] - projectionMatrix[3][2] / z);',
      '  float root = sqrt(facing), second = sqrt(root), third = sqrt(second);',
      '  float lifted = 0.57496127 * root + 0.71821729 * second - 0.43734491 * third +',
      '                 0.14504033 * sqrt(third);',
      '  vec3 lit = vLinear * facing;',
      '  gl_FragColor = vec4(mix(vLifted * lifted - 0.055, lit * 12.92,',
      '                          step(lit, vec3(0.0031308))), 1.0);',
      '}'].join('\n')
  });

  // Each edge in its source's colour, as graphview draws it, turning to white over its last
  // half: the white end is the end it goes to. The colour dimmed toward the background and
  // its way to white are worked out once an end, leaving a pixel one ramp to follow.
  var edgeMaterial = new THREE.ShaderMaterial({
    uniforms: {background: {value: background}},
    vertexShader: [
      'attribute vec3 colour;', 'attribute float along;', 'attribute float shade;',
      'uniform vec3 background;',
      'varying vec3 vDimmed;', 'varying vec3 vToWhite;', 'varying float vAlong;',
      'void main() {',
      '  vDimmed = mix(background, colour, shade);',
      '  vToWhite = (1.0 - colour) * shade;',
      '  vAlong = along;',
      '  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);',
      '}'].join('\n'),
    fragmentShader: [
      'varying vec3 vDimmed;', 'varying vec3 vToWhite;', 'varying float vAlong;',
      'void main() {',
      '  gl_FragColor = vec4(vDimmed + vToWhite * smoothstep(0.5, 1.0, vAlong), 1.0);',
      '}'].join('\n')
  });

  // Each label one rectangle drawn from its place in a sheet (see labelSheets), its two
  // colours dimmed with the label. Seen from behind its plane, a label is drawn mirrored
  // about its own middle, so that it still reads left to right.
  function labelMaterial(sheet) {
    return new THREE.ShaderMaterial({
      side: THREE.DoubleSide,
      uniforms: {sheet: {value: sheet}, background: {value: background}},
      vertexShader: [
        'attribute vec3 middle;', 'attribute vec3 side;', 'attribute vec3 facing;',
        'attribute vec2 place;', 'attribute vec3 first;', 'attribute vec3 second;',
        'attribute float shade;', 'uniform vec3 background;',
        'varying vec2 vPlace;', 'varying vec3 vFirst;', 'varying vec3 vSecond;',
        'void main() {',
        '  vec3 at = position;',
        '  if (dot(cameraPosition - middle, facing) < 0.0)',
        '    at -= 2.0 * dot(at - middle, side) * side;',
        '  vPlace = place;',
        '  vFirst = mix(background, first, shade);',
        '  vSecond = mix(background, second, shade);',
        '  gl_Position = projectionMatrix * viewMatrix * vec4(at, 1.0);',
        '}'].join('\n'),
      fragmentShader: [
        'uniform sampler2D sheet;',
        'varying vec2 vPlace;', 'varying vec3 vFirst;', 'varying vec3 vSecond;',
        'void main() {',
        '  float code = texture2D(sheet, vPlace).r * 255.0;',
        '  if (code < 0.5) discard;',
        '  gl_FragColor = vec4(code < 1.5 ? vFirst : vSecond, 1.0);',
        '}'].join('\n')
    });
  }

  var scene = new THREE.Scene();
  var camera = new THREE.PerspectiveCamera(30, window.innerWidth / window.innerHeight, 0.1, 1000);
  scene.add(camera);

  var bounds = new THREE.Sphere(new THREE.Vector3(), 1);
  var controls = null;
  var fileFov = 30; // the file's vertical field of view, in degrees

  // Once the view is still, it is drawn at twice the screen's resolution, which the browser
  // brings down to the screen's: four samples a pixel, as graphview's picture is
  // multisampled. While it turns, or as the pointer goes from node to node, each frame is
  // drawn quickly, at the screen's own resolution or, where that keeps a frame from taking
  // QuickFrame milliseconds, at less; and the view is drawn finely again once nothing has
  // moved for a moment.
  var screenRatio = window.devicePixelRatio || 1;
  var fineRatio = screenRatio < 2 ? 2 * screenRatio : screenRatio;
  var quickRatio = screenRatio;
  var QuickFrame = 60;   // milliseconds
  var RefineAfter = 200; // milliseconds
  var refineAt = 0;      // when a quick frame is to be drawn finely again, or 0
  var moving = false;    // while the controls are being dragged
  var timeNext = false;  // whether the next quick frame is timed, to choose its resolution

  function drawAt(ratio) {
    if (renderer.getPixelRatio() !== ratio)
      renderer.setPixelRatio(ratio);
    leaveOutHidden(ratio);
    renderer.render(scene, camera);
  }

  function render() {
    refineAt = 0;
    drawAt(fineRatio);
  }

  function waitToRefine() {
    if (!refineAt)
      return;
    if (moving || performance.now() < refineAt)
      requestAnimationFrame(waitToRefine);
    else
      render();
  }

  // Draws a frame and waits until it is drawn; returns how long that took.
  function timedDraw(ratio) {
    var started = performance.now();
    drawAt(ratio);
    var gl = renderer.getContext();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    return performance.now() - started;
  }

  function renderQuickly() {
    if (timeNext) {
      // The pixels a frame draws go as the square of the resolution.
      timeNext = false;
      var took = timedDraw(quickRatio);
      quickRatio = Math.min(screenRatio, Math.max(screenRatio / 2,
                                                  quickRatio * Math.sqrt(QuickFrame / took)));
    } else {
      drawAt(quickRatio);
    }
    if (!refineAt)
      requestAnimationFrame(waitToRefine);
    refineAt = performance.now() + RefineAfter;
  }

  // The file's view keeps its height at any window at least as wide as it is high, as the
  // viewer's does; a taller window keeps its width instead, so that nothing it shows in a
  // square window is cut off at the sides.
  function fitFieldOfView() {
    camera.aspect = window.innerWidth / Math.max(window.innerHeight, 1);
    var half = fileFov * Math.PI / 360;
    camera.fov = camera.aspect >= 1 ? fileFov
                                    : Math.atan(Math.tan(half) / camera.aspect) * 360 / Math.PI;
    camera.updateProjectionMatrix();
  }

  // Near and far planes that hold the whole scene, as the viewer sets them before each frame
  // once the camera has moved.
  function clipToScene() {
    var distance = camera.position.distanceTo(bounds.center);
    camera.far = distance + bounds.radius * 1.01;
    camera.near = Math.max(distance - bounds.radius * 1.01, camera.far / 1000);
    camera.updateProjectionMatrix();
  }

  // Fits the whole scene into the view from the side the camera looks from now, as the
  // viewer's `r` does: the focal point at the scene's centre, far enough back for its
  // bounding sphere to fill the narrower of the view's height and width.
  function fitView() {
    var direction = new THREE.Vector3();
    camera.getWorldDirection(direction);
    var vertical = camera.fov * Math.PI / 180;
    var horizontal = 2 * Math.atan(Math.tan(vertical / 2) * camera.aspect);
    var distance = bounds.radius / Math.sin(Math.min(vertical, horizontal) / 2);
    controls.target.copy(bounds.center);
    camera.position.copy(bounds.center).addScaledVector(direction, -distance);
    clipToScene();
    controls.update();
    render();
  }

  // Takes the file's camera (its place and turn as `world`, and its lens) as the first
  // frame's. Returns the orbit's centre: the point on its line of sight nearest the scene's
  // centre, so that the first turn starts from the very frame shown.
  function takeFileCamera(world, lens) {
    world.decompose(camera.position, camera.quaternion, new THREE.Vector3());
    if (lens.yfov)
      fileFov = lens.yfov * 180 / Math.PI;
    if (lens.znear)
      camera.near = lens.znear;
    if (lens.zfar)
      camera.far = lens.zfar;
    camera.up.set(0, 1, 0).applyQuaternion(camera.quaternion);
    fitFieldOfView();
    camera.updateMatrixWorld(true);
    var direction = new THREE.Vector3();
    camera.getWorldDirection(direction);
    var along = bounds.center.clone().sub(camera.position).dot(direction);
    if (!(along > 0))
      along = camera.position.distanceTo(bounds.center);
    return camera.position.clone().addScaledVector(direction, along);
  }

  // ---- The graph: which node is which, and who links to whom ----------------------------

  var spheres = graph.nodes.map(function (node) {
    return new THREE.Sphere(new THREE.Vector3(node.at[0], node.at[1], node.at[2]), graph.radius);
  });
  var labels = graph.nodes.map(function (node) {
    var box = node.label;
    return new THREE.Box3(new THREE.Vector3(box[0], box[2], box[4]),
                          new THREE.Vector3(box[1], box[3], box[5]));
  });
  var lowerNames = graph.nodes.map(function (node) {
    return node.name.toLowerCase();
  });

  // Each node's edges out and in, as indices into `edges`, in file order.
  var edgesOut = graph.nodes.map(function () { return []; });
  var edgesIn = graph.nodes.map(function () { return []; });
  edges.forEach(function (edge, index) {
    edgesOut[edge[0]].push(index);
    edgesIn[edge[1]].push(index);
  });

  // The nodes `node` links to (`out`) or is linked from, each once, in the order of their
  // first edge in the file.
  function neighbours(node, out) {
    var seen = new Set(), found = [];
    (out ? edgesOut : edgesIn)[node].forEach(function (index) {
      var other = edges[index][out ? 1 : 0];
      if (!seen.has(other)) {
        seen.add(other);
        found.push(other);
      }
    });
    return found;
  }

  // ---- Building the scene's three draws ----------------------------------------------------

  var sphereMeshes = []; // {mesh, nodes: the graph node of each instance, or -1}
  var labelMeshes = []; // {mesh, nodes: the graph node of each rectangle, or -1}
  var edgeLines = null;

  // Each label's run of cells, {corner, across, upward, places, owner, style}, and each piece
  // of a sheet that a run is drawn from, {sheet, piece}.
  var labelRuns = [];
  var labelPieces = [];

  // The graph node whose label each node of the page's scene is, by the scene node's index:
  // the second child of the node that the graph node names, those in the graph's order.
  function labelOwnersOf(json) {
    var owners = new Map();
    var scene = json.scenes ? json.scenes[json.scene || 0] : null;
    (scene ? scene.nodes || [] : []).forEach(function (root) {
      var children = json.nodes[root].children;
      if (children && children.length === 2 && owners.size < graph.nodes.length)
        owners.set(children[1], owners.size);
    });
    return owners;
  }

  function build(file) {
    var json = file.json;
    var materials = json.materials || [];
    var sphereGroups = new Map(), sphereOrder = [];
    var sphereTints = new Map(); // the spheres' colours by point, where a file has them
    var labelOwners = labelOwnersOf(json);
    var box = new THREE.Box3();
    var fileCamera = null;
    var nextSphere = 0;

    // A label's cells from its node's place in the scene: the origin of the text source's
    // units, and a cell's steps across and up.
    function addLabel(owner, world) {
      var node = graph.nodes[owner], style = node.style || 0;
      var bytes = labelBytes(node);
      if (bytes.length === 0 || !letterStyles[style])
        return;
      var origin = new THREE.Vector3(0, 0, 0).applyMatrix4(world);
      var across = new THREE.Vector3(LetterWidth, 0, 0).applyMatrix4(world).sub(origin);
      var upward = new THREE.Vector3(0, cellHeight, 0).applyMatrix4(world).sub(origin);
      var places = [];
      bytes.forEach(function (byte) {
        places.push(cellPlace(style, byte));
      });
      labelRuns.push({corner: origin, across: across, upward: upward, places: places,
                      owner: owner, style: style});
      box.expandByPoint(origin);
      box.expandByPoint(origin.clone().addScaledVector(across, places.length).add(upward));
    }

    walkNodes(file, function (node, world, nodeIndex) {
      if (node.camera !== undefined && !fileCamera && json.cameras)
        fileCamera = {world: world, lens: json.cameras[node.camera].perspective || {}};
      if (labelOwners.has(nodeIndex)) {
        addLabel(labelOwners.get(nodeIndex), world);
        return;
      }
      if (node.mesh === undefined)
        return;
      json.meshes[node.mesh].primitives.forEach(function (primitive) {
        var mode = primitive.mode === undefined ? 4 : primitive.mode;
        if (mode !== 4 || primitive.attributes.POSITION === undefined)
          return; // the edges: the page draws them from the graph's data
        var material = materials[primitive.material] || {};
        var unlit = material.extensions && material.extensions.KHR_materials_unlit;
        if (!unlit) {
          var key = [primitive.attributes.POSITION, primitive.attributes.NORMAL,
                     primitive.indices].join(' ');
          var group = sphereGroups.get(key);
          if (!group) {
            group = {primitive: primitive, matrices: [], colours: [], nodes: []};
            sphereGroups.set(key, group);
            sphereOrder.push(group);
          }
          var colour = ((material.pbrMetallicRoughness &&
                         material.pbrMetallicRoughness.baseColorFactor) || [1, 1, 1, 1]).slice();
          if (primitive.attributes.COLOR_0 !== undefined) {
            // A sphere coloured by its points is one colour all over: its first point's.
            var tints = sphereTints.get(primitive.attributes.COLOR_0);
            if (!tints) {
              tints = accessorOf(file, primitive.attributes.COLOR_0);
              sphereTints.set(primitive.attributes.COLOR_0, tints);
            }
            for (var k = 0; k < 3; ++k)
              colour[k] *= tints.array[k] / tints.one;
          }
          var centre = new THREE.Vector3().setFromMatrixPosition(world);
          var index = -1;
          if (nextSphere < spheres.length && spheres[nextSphere].center.distanceTo(centre) < 1e-3)
            index = nextSphere++;
          group.matrices.push(world);
          group.colours.push(colour);
          group.nodes.push(index);
          return;
        }
        // Another unlit surface: the page's scene holds none but its labels, without their
        // triangles.
      });
    });

    sphereOrder.forEach(function (group) {
      // The shared sphere's radius, from its points.
      var shape = accessorOf(file, group.primitive.attributes.POSITION).array;
      var radius = 0;
      for (var p = 0; p < shape.length; p += 3)
        radius = Math.max(radius, Math.hypot(shape[p], shape[p + 1], shape[p + 2]));
      var count = group.matrices.length;
      var centres = new Float32Array(12 * count), corners = new Float32Array(8 * count),
          colours = new Float32Array(12 * count), shades = new Float32Array(4 * count),
          radii = new Float32Array(4 * count), order = new Uint32Array(6 * count);
      var square = [-1, -1, 1, -1, 1, 1, -1, 1];
      var centre = new THREE.Vector3(), scale = new THREE.Vector3();
      // Nodes that share a point of the layout have the same sphere there, and of those the
      // last drawn covers the others' every pixel (their depths are the same): the others
      // keep their places in the buffers, so that each still answers to its node, but are
      // not drawn. At 5,000 nodes that is one sphere in five.
      var places = [], lastAt = new Map();
      for (var i = 0; i < count; ++i) {
        centre.setFromMatrixPosition(group.matrices[i]);
        scale.setFromMatrixScale(group.matrices[i]);
        places.push([centre.x, centre.y, centre.z,
                     radius * Math.max(scale.x, scale.y, scale.z)].join(' '));
        lastAt.set(places[i], i);
      }
      var drawn = 0;
      for (var i = 0; i < count; ++i) {
        var matrix = group.matrices[i];
        centre.setFromMatrixPosition(matrix);
        scale.setFromMatrixScale(matrix);
        var own = radius * Math.max(scale.x, scale.y, scale.z);
        for (var k = 0; k < 4; ++k) {
          centre.toArray(centres, 12 * i + 3 * k);
          colours.set(group.colours[i].slice(0, 3), 12 * i + 3 * k);
          radii[4 * i + k] = own;
          shades[4 * i + k] = 1;
        }
        corners.set(square, 8 * i);
        if (lastAt.get(places[i]) === i)
          order.set([4 * i, 4 * i + 1, 4 * i + 2, 4 * i, 4 * i + 2, 4 * i + 3], 6 * drawn++);
        box.expandByPoint(centre.clone().addScalar(own));
        box.expandByPoint(centre.clone().addScalar(-own));
      }
      var geometry = new THREE.BufferGeometry();
      // The squares' own corners do not bound the spheres: the position is only for three.js.
      geometry.setAttribute('position', new THREE.BufferAttribute(centres, 3));
      geometry.setAttribute('centre', new THREE.BufferAttribute(centres, 3));
      geometry.setAttribute('corner', new THREE.BufferAttribute(corners, 2));
      geometry.setAttribute('colour', new THREE.BufferAttribute(colours, 3));
      geometry.setAttribute('shade', new THREE.BufferAttribute(shades, 1));
      geometry.setAttribute('radius', new THREE.BufferAttribute(radii, 1));
      geometry.setIndex(new THREE.BufferAttribute(order.subarray(0, 6 * drawn), 1));
      var mesh = new THREE.Mesh(geometry, sphereMaterial);
      mesh.frustumCulled = false;
      scene.add(mesh);
      sphereMeshes.push({mesh: mesh, nodes: group.nodes});
    });

    if (labelRuns.length > 0) {
      var runs = labelRuns;
      var corner = new THREE.Vector3(), side = new THREE.Vector3(), facing = new THREE.Vector3();
      var square = [[0, 0], [1, 0], [1, 1], [0, 1]];
      labelSheets(runs, renderer.capabilities.maxTextureSize).forEach(function (sheet) {
        var n = sheet.pieces.length;
        var at = new Float32Array(12 * n), middles = new Float32Array(12 * n),
            sides = new Float32Array(12 * n), facings = new Float32Array(12 * n),
            places = new Float32Array(8 * n), firsts = new Float32Array(12 * n),
            seconds = new Float32Array(12 * n), shades = new Float32Array(4 * n),
            order = new Uint32Array(6 * n), nodes = new Int32Array(n);
        sheet.pieces.forEach(function (piece, i) {
          var run = runs[piece.run];
          var start = run.corner.clone().addScaledVector(run.across, piece.first);
          var wide = run.across.clone().multiplyScalar(piece.cells);
          var middle = run.owner >= 0
                           ? labels[run.owner].getCenter(new THREE.Vector3())
                           : run.corner.clone().addScaledVector(run.across,
                                                                run.places.length / 2);
          var height = cellHeight;
          side.copy(run.across).normalize();
          facing.crossVectors(run.across, run.upward).normalize();
          for (var k = 0; k < 4; ++k) {
            var v = 4 * i + k;
            corner.copy(start).addScaledVector(wide, square[k][0])
                .addScaledVector(run.upward, square[k][1]).toArray(at, 3 * v);
            middle.toArray(middles, 3 * v);
            side.toArray(sides, 3 * v);
            facing.toArray(facings, 3 * v);
            places[2 * v] = (piece.x + square[k][0] * piece.cells * LetterWidth) / sheet.width;
            places[2 * v + 1] = (piece.y + square[k][1] * height) / sheet.height;
            for (var c = 0; c < 3; ++c) {
              firsts[3 * v + c] = piece.colours.colours[0][c] / 255;
              seconds[3 * v + c] = piece.colours.colours[1][c] / 255;
            }
            shades[v] = 1;
          }
          order.set([4 * i, 4 * i + 1, 4 * i + 2, 4 * i, 4 * i + 2, 4 * i + 3], 6 * i);
          nodes[i] = run.owner;
          labelPieces.push({sheet: sheet, piece: piece});
        });
        var geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(at, 3));
        geometry.setAttribute('middle', new THREE.BufferAttribute(middles, 3));
        geometry.setAttribute('side', new THREE.BufferAttribute(sides, 3));
        geometry.setAttribute('facing', new THREE.BufferAttribute(facings, 3));
        geometry.setAttribute('place', new THREE.BufferAttribute(places, 2));
        geometry.setAttribute('first', new THREE.BufferAttribute(firsts, 3));
        geometry.setAttribute('second', new THREE.BufferAttribute(seconds, 3));
        geometry.setAttribute('shade', new THREE.BufferAttribute(shades, 1));
        geometry.setIndex(new THREE.BufferAttribute(order, 1));
        var mesh = new THREE.Mesh(geometry, labelMaterial(sheetTexture(sheet)));
        mesh.frustumCulled = false;
        scene.add(mesh);
        labelMeshes.push({mesh: mesh, nodes: nodes});
      });
    }

    if (edges.length > 0) {
      var lines = new THREE.BufferGeometry();
      var m = edges.length;
      var ends = new Float32Array(6 * m), ramp = new Float32Array(2 * m),
          tints = new Float32Array(6 * m), edgeShades = new Float32Array(2 * m);
      edges.forEach(function (edge, i) {
        var from = graph.nodes[edge[0]], to = graph.nodes[edge[1]];
        ends.set(from.at, 6 * i);
        ends.set(to.at, 6 * i + 3);
        for (var k = 0; k < 3; ++k)
          tints[6 * i + k] = tints[6 * i + 3 + k] = from.colour[k] / 255;
        ramp[2 * i + 1] = 1;
        edgeShades[2 * i] = edgeShades[2 * i + 1] = 1;
      });
      lines.setAttribute('position', new THREE.BufferAttribute(ends, 3));
      lines.setAttribute('colour', new THREE.BufferAttribute(tints, 3));
      lines.setAttribute('along', new THREE.BufferAttribute(ramp, 1));
      lines.setAttribute('shade', new THREE.BufferAttribute(edgeShades, 1));
      edgeLines = new THREE.LineSegments(lines, edgeMaterial);
      edgeLines.frustumCulled = false;
      scene.add(edgeLines);
    }

    // The viewer's own bounds of its props, where the page has them, so that `r` fits exactly
    // as the viewer's does: the spheres drawn here are round, the viewer's are faceted.
    if (graph.bounds) {
      var b = graph.bounds;
      box.set(new THREE.Vector3(b[0], b[2], b[4]), new THREE.Vector3(b[1], b[3], b[5]));
    }
    if (!box.isEmpty())
      box.getBoundingSphere(bounds);
    if (bounds.radius <= 0)
      bounds.radius = 1;
    return fileCamera;
  }

  // ---- Leaving out what is hidden ---------------------------------------------------------
  // The software renderer shades every fragment before its depth test, so a sphere, a label
  // or an edge that nearer ones hide costs a frame as much as one in view; and in a graph of
  // thousands most of them are hidden, behind the front of the crowd. Before each frame the
  // page finds those that surely are and leaves them out of the draws. On a grid of small
  // tiles of the window, each opaque label and sphere covers the tiles wholly inside it, up
  // to the farthest depth it has there; a thing is hidden when every tile it could reach is
  // covered nearer than its own nearest point. Only what could not have shown is left out,
  // and the depth left at each pixel is the same, so a frame is the same, pixel for pixel,
  // as the one drawn whole.

  var Tile = 4;           // a tile's side, in the window's pixels
  var DepthMargin = 0.01; // how much nearer a cover must be, in the scene's units
  var hiding = null;      // what the search needs of the scene, gathered once it is built

  // The things to search: each label rectangle's corners and whether it is opaque all over,
  // each drawn sphere, each edge; and the tiles' and the things' own working arrays.
  function gatherHiding() {
    var gathered = {labels: [], spheres: [], edges: null, cover: null, reach: null};
    labelMeshes.forEach(function (drawn) {
      var geometry = drawn.mesh.geometry;
      var count = geometry.index.count / 6;
      var sheet = drawn.mesh.material.uniforms.sheet.value.image;
      var places = geometry.getAttribute('place').array;
      var opaque = new Uint8Array(count);
      for (var i = 0; i < count; ++i) {
        // The rectangle's pixels in its sheet, from its first and third corners.
        var x0 = Math.round(places[8 * i] * sheet.width),
            x1 = Math.round(places[8 * i + 4] * sheet.width),
            y0 = Math.round(places[8 * i + 1] * sheet.height),
            y1 = Math.round(places[8 * i + 5] * sheet.height);
        var all = x1 > x0 && y1 > y0;
        for (var y = y0; y < y1 && all; ++y)
          for (var x = x0; x < x1 && all; ++x)
            all = sheet.data[y * sheet.width + x] !== 0;
        opaque[i] = all ? 1 : 0;
      }
      gathered.labels.push({geometry: geometry, count: count, opaque: opaque,
                            corners: geometry.getAttribute('position').array,
                            middles: geometry.getAttribute('middle').array,
                            sides: geometry.getAttribute('side').array,
                            facings: geometry.getAttribute('facing').array,
                            near: new Float64Array(count), box: new Float64Array(4 * count)});
    });
    sphereMeshes.forEach(function (drawn) {
      var geometry = drawn.mesh.geometry;
      var order = geometry.index.array, count = geometry.index.count / 6;
      var which = new Uint32Array(count);
      for (var i = 0; i < count; ++i)
        which[i] = order[6 * i] / 4;
      gathered.spheres.push({geometry: geometry, count: count, which: which,
                             centres: geometry.getAttribute('centre').array,
                             radii: geometry.getAttribute('radius').array,
                             near: new Float64Array(count), box: new Float64Array(4 * count)});
    });
    if (edgeLines) {
      // The edges run between the nodes' places, each placed on the window once a frame.
      var pairs = new Uint32Array(2 * edges.length), ends = new Int32Array(2 * edges.length);
      for (var k = 0; k < pairs.length; ++k) {
        pairs[k] = k;
        ends[k] = edges[k >> 1][k & 1];
      }
      edgeLines.geometry.setIndex(new THREE.BufferAttribute(pairs, 1));
      var places = new Float64Array(3 * graph.nodes.length);
      graph.nodes.forEach(function (node, i) { places.set(node.at, 3 * i); });
      var nodes = graph.nodes.length;
      gathered.edges = {geometry: edgeLines.geometry, ends: ends, count: edges.length,
                        places: places, x: new Float64Array(nodes), y: new Float64Array(nodes),
                        depth: new Float64Array(nodes)};
    }
    return gathered;
  }

  var viewElements = new Float64Array(16);
  var viewWidth = 1, viewHeight = 1;
  var projectX = 1, projectY = 1, shiftX = 0, shiftY = 0; // the projection's own terms
  var corner = new Float64Array(12); // four points in the camera's frame
  var cornerX = new Float64Array(4), cornerY = new Float64Array(4);

  // Point (`x`, `y`, `z`) of the scene in the camera's frame, into `corner` at `at`.
  function toCamera(x, y, z, at) {
    var m = viewElements;
    corner[at] = m[0] * x + m[4] * y + m[8] * z + m[12];
    corner[at + 1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    corner[at + 2] = m[2] * x + m[6] * y + m[10] * z + m[14];
  }

  // The window's pixel, from its top left, of the point of `corner` at `at`: x, then y.
  function pixelX(at) {
    return (1 + (projectX * corner[at] + shiftX * corner[at + 2]) / -corner[at + 2]) *
           viewWidth / 2;
  }
  function pixelY(at) {
    return (1 - (projectY * corner[at + 1] + shiftY * corner[at + 2]) / -corner[at + 2]) *
           viewHeight / 2;
  }

  // Marks the tiles wholly inside the window's rectangle (`x0`, `y0`)-(`x1`, `y1`) as
  // covered no farther than `far`.
  function cover(x0, y0, x1, y1, far) {
    var columns = hiding.columns, cells = hiding.cover;
    var tx0 = Math.max(0, Math.ceil(x0 / Tile)), tx1 = Math.min(columns, Math.floor(x1 / Tile));
    var ty0 = Math.max(0, Math.ceil(y0 / Tile)), ty1 = Math.min(hiding.rows, Math.floor(y1 / Tile));
    for (var ty = ty0; ty < ty1; ++ty)
      for (var t = ty * columns + tx0, end = ty * columns + tx1; t < end; ++t)
        if (cells[t] > far)
          cells[t] = far;
  }

  // Whether every tile that the window's rectangle (`x0`, `y0`)-(`x1`, `y1`) reaches into is
  // covered nearer than `near`. Beyond the window nothing shows.
  function covered(x0, y0, x1, y1, near) {
    var columns = hiding.columns, cells = hiding.cover;
    var tx0 = Math.max(0, Math.floor(x0 / Tile)),
        tx1 = Math.min(columns - 1, Math.floor(x1 / Tile));
    var ty0 = Math.max(0, Math.floor(y0 / Tile)),
        ty1 = Math.min(hiding.rows - 1, Math.floor(y1 / Tile));
    for (var ty = ty0; ty <= ty1; ++ty)
      for (var t = ty * columns + tx0, end = ty * columns + tx1; t <= end; ++t)
        if (!(cells[t] < near))
          return false;
    return true;
  }

  // Whether the window's point (`x`, `y`) lies inside the convex four-sided shape of
  // cornerX/cornerY, taken round in either direction.
  function insideCorners(x, y) {
    var sign = 0;
    for (var k = 0; k < 4; ++k) {
      var j = (k + 1) & 3;
      var side = (cornerX[j] - cornerX[k]) * (y - cornerY[k]) -
                 (cornerY[j] - cornerY[k]) * (x - cornerX[k]);
      if (side > 0 ? sign < 0 : side < 0 ? sign > 0 : false)
        return false;
      if (side !== 0)
        sign = side > 0 ? 1 : -1;
    }
    return true;
  }

  // The second and third smallest of four values, as [second, third].
  function middleTwo(a, b, c, d) {
    var low1 = Math.min(a, b), high1 = Math.max(a, b), low2 = Math.min(c, d),
        high2 = Math.max(c, d);
    // Of the two smaller values of each pair, the larger is the second smallest unless both of
    // the other pair are smaller still; the same, turned round, for the third.
    return [Math.min(Math.max(low1, low2), Math.min(high1, high2)),
            Math.max(Math.min(high1, high2), Math.max(low1, low2))];
  }

  // Each label rectangle's corners on the window, as the label shader places them (mirrored
  // about the label's middle when seen from behind), its nearest depth and its bounds; the
  // opaque ones cover the tiles inside them. A rectangle with a corner behind the near plane
  // or past the far one is neither covered nor covers.
  function placeLabels(labels, margin) {
    var position = camera.position, nearPlane = camera.near, farPlane = camera.far;
    var c = labels.corners, m = labels.middles, s = labels.sides, f = labels.facings;
    for (var i = 0; i < labels.count; ++i) {
      var v = 12 * i;
      var behind = (position.x - m[v]) * f[v] + (position.y - m[v + 1]) * f[v + 1] +
                   (position.z - m[v + 2]) * f[v + 2] < 0;
      var near = Infinity, far = 0, x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (var k = 0; k < 4; ++k) {
        var x = c[v + 3 * k], y = c[v + 3 * k + 1], z = c[v + 3 * k + 2];
        if (behind) {
          var along =
              2 * ((x - m[v]) * s[v] + (y - m[v + 1]) * s[v + 1] + (z - m[v + 2]) * s[v + 2]);
          x -= along * s[v];
          y -= along * s[v + 1];
          z -= along * s[v + 2];
        }
        toCamera(x, y, z, 3 * k);
        var depth = -corner[3 * k + 2];
        near = Math.min(near, depth);
        far = Math.max(far, depth);
        cornerX[k] = pixelX(3 * k);
        cornerY[k] = pixelY(3 * k);
        x0 = Math.min(x0, cornerX[k]);
        x1 = Math.max(x1, cornerX[k]);
        y0 = Math.min(y0, cornerY[k]);
        y1 = Math.max(y1, cornerY[k]);
      }
      if (!(near > nearPlane) || !(far < farPlane)) {
        labels.near[i] = -Infinity;
        continue;
      }
      labels.near[i] = near - DepthMargin;
      var box = labels.box, b = 4 * i;
      box[b] = x0 - margin;
      box[b + 1] = y0 - margin;
      box[b + 2] = x1 + margin;
      box[b + 3] = y1 + margin;
      if (!labels.opaque[i])
        continue;
      // The box between the middle two of the corners' places on each axis lies inside the
      // rectangle where the rectangle is about upright on the window; elsewhere, where its
      // corners are not all inside, the rectangle covers nothing.
      var across = middleTwo(cornerX[0], cornerX[1], cornerX[2], cornerX[3]),
          down = middleTwo(cornerY[0], cornerY[1], cornerY[2], cornerY[3]);
      if (across[1] - across[0] >= Tile && down[1] - down[0] >= Tile &&
          insideCorners(across[0], down[0]) && insideCorners(across[1], down[0]) &&
          insideCorners(across[0], down[1]) && insideCorners(across[1], down[1]))
        cover(across[0], down[0], across[1], down[1], far);
    }
  }

  // Each drawn sphere's square on the window, as the sphere shader places it, and its nearest
  // depth; each covers the square inside a disc of its outline, up to the farthest its
  // surface lies there.
  function placeSpheres(spheres, margin) {
    var nearPlane = camera.near, farPlane = camera.far;
    var focal = projectY * viewHeight / 2; // a unit of the window's height, in pixels
    for (var q = 0; q < spheres.count; ++q) {
      var i = spheres.which[q], radius = spheres.radii[4 * i];
      var centres = spheres.centres;
      toCamera(centres[12 * i], centres[12 * i + 1], centres[12 * i + 2], 0);
      var cx = corner[0], cy = corner[1], cz = corner[2];
      var depth = -cz, distance = Math.sqrt(cx * cx + cy * cy + cz * cz);
      if (!(depth - radius > nearPlane) || !(depth + radius < farPlane)) {
        spheres.near[q] = -Infinity;
        continue;
      }
      spheres.near[q] = depth - radius - DepthMargin;
      // The square: toward the eye from the centre, turned to face it.
      var bx = -cx / distance, by = -cy / distance, bz = -cz / distance;
      var ax = Math.abs(by) < 0.99 ? bz : 0, ay = Math.abs(by) < 0.99 ? 0 : -bz,
          az = Math.abs(by) < 0.99 ? -bx : by;
      var length = Math.sqrt(ax * ax + ay * ay + az * az);
      ax /= length;
      ay /= length;
      az /= length;
      var ux = by * az - bz * ay, uy = bz * ax - bx * az, uz = bx * ay - by * ax;
      var x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
      for (var k = 0; k < 4; ++k) {
        var ex = k & 1 ? 1 : -1, ey = k & 2 ? 1 : -1;
        corner[3] = cx + (bx + ax * ex + ux * ey) * radius;
        corner[4] = cy + (by + ay * ex + uy * ey) * radius;
        corner[5] = cz + (bz + az * ex + uz * ey) * radius;
        var x = pixelX(3), y = pixelY(3);
        x0 = Math.min(x0, x);
        x1 = Math.max(x1, x);
        y0 = Math.min(y0, y);
        y1 = Math.max(y1, y);
      }
      var box = spheres.box, b = 4 * q;
      box[b] = x0 - margin;
      box[b + 1] = y0 - margin;
      box[b + 2] = x1 + margin;
      box[b + 3] = y1 + margin;
      // Within an angle `spread` of the centre's line of sight every ray meets the sphere,
      // and a pixel that far from the centre's is at most that angle off it. There the surface
      // turns from the eye by at most `spread` + `tilt`, which, with the centre's own angle
      // off the view's axis, bounds how far back it lies.
      var spread = 0.95 * radius / distance;
      var tilt = Math.asin(Math.min(1, distance * Math.sin(spread) / radius));
      var off = Math.acos(Math.min(1, depth / distance));
      var far = depth - radius * Math.cos(Math.min(Math.PI, off + spread + tilt));
      // A square inside that disc, and two rectangles across each other, a wide one and a
      // tall one, that reach nearer its edge.
      var half = focal * spread / Math.SQRT2;
      var wide = focal * spread * 0.9238795, narrow = focal * spread * 0.3826834;
      var mx = pixelX(0), my = pixelY(0);
      cover(mx - half, my - half, mx + half, my + half, far);
      cover(mx - wide, my - narrow, mx + wide, my + narrow, far);
      cover(mx - narrow, my - wide, mx + narrow, my + wide, far);
    }
  }

  // Gives each tile of `reach` the farthest cover of it and of the tiles around it: a point
  // of a tile whose reach is nearer than a depth has every point within a tile's side of it
  // covered nearer than that too.
  function spreadCover() {
    var columns = hiding.columns, rows = hiding.rows, cells = hiding.cover;
    if (!hiding.reach || hiding.reach.length !== cells.length) {
      hiding.reach = new Float32Array(cells.length);
      hiding.across = new Float32Array(cells.length);
    }
    var across = hiding.across, reach = hiding.reach;
    for (var ty = 0; ty < rows; ++ty) {
      var row = ty * columns;
      for (var tx = 0; tx < columns; ++tx) {
        var t = row + tx, most = cells[t];
        if (tx > 0 && cells[t - 1] > most)
          most = cells[t - 1];
        if (tx + 1 < columns && cells[t + 1] > most)
          most = cells[t + 1];
        across[t] = most;
      }
    }
    for (var t = 0; t < cells.length; ++t) {
      var farthest = across[t];
      if (t >= columns && across[t - columns] > farthest)
        farthest = across[t - columns];
      if (t + columns < cells.length && across[t + columns] > farthest)
        farthest = across[t + columns];
      reach[t] = farthest;
    }
  }

  // Whether the edge from window point (`xa`, `ya`) to (`xb`, `yb`), no nearer than `near`,
  // is hidden, its pixels lying within `pixel` of its line: sampled along the line, each
  // sample's tile reaching a tile's side around it (see spreadCover).
  function edgeCovered(xa, ya, xb, yb, near, pixel) {
    // Every point of the line is within half a step of a sample, so each pixel within a step
    // of one.
    var step = 2 * (Tile - pixel);
    if (step < 1)
      return false; // pixels too coarse for the tiles to tell
    var steps = Math.max(1, Math.ceil(Math.sqrt((xb - xa) * (xb - xa) + (yb - ya) * (yb - ya)) /
                                      step));
    var columns = hiding.columns, last = columns - 1, lastRow = hiding.rows - 1;
    var reach = hiding.reach;
    var x = xa / Tile, y = ya / Tile, dx = (xb - xa) / Tile / steps, dy = (yb - ya) / Tile / steps;
    for (var s = 0; s <= steps; ++s, x += dx, y += dy) {
      // A sample beyond the window reaches into it no farther than its edge's tiles.
      var tx = x < 0 ? 0 : x >= last ? last : x | 0;
      var ty = y < 0 ? 0 : y >= lastRow ? lastRow : y | 0;
      if (!(reach[ty * columns + tx] < near))
        return false;
    }
    return true;
  }

  // Leaves out of the next draw, at `ratio` device pixels to the window's pixel, every
  // sphere, label and edge that nearer spheres and labels surely hide.
  function leaveOutHidden(ratio) {
    if (!hiding)
      hiding = gatherHiding();
    camera.updateMatrixWorld();
    camera.matrixWorldInverse.getInverse(camera.matrixWorld);
    viewElements.set(camera.matrixWorldInverse.elements);
    var projection = camera.projectionMatrix.elements;
    projectX = projection[0];
    projectY = projection[5];
    shiftX = projection[8];
    shiftY = projection[9];
    viewWidth = renderer.domElement.clientWidth || 1;
    viewHeight = renderer.domElement.clientHeight || 1;
    hiding.columns = Math.ceil(viewWidth / Tile);
    hiding.rows = Math.ceil(viewHeight / Tile);
    if (!hiding.cover || hiding.cover.length !== hiding.columns * hiding.rows)
      hiding.cover = new Float32Array(hiding.columns * hiding.rows);
    hiding.cover.fill(Infinity);
    // A triangle's pixels have their middles inside it; a line's are within a pixel of it.
    var pixel = 1 / ratio;
    hiding.labels.forEach(function (labels) { placeLabels(labels, pixel); });
    hiding.spheres.forEach(function (spheres) { placeSpheres(spheres, pixel); });

    hiding.labels.forEach(function (labels) { drawUncovered(labels, null); });
    hiding.spheres.forEach(function (spheres) { drawUncovered(spheres, spheres.which); });
    if (hiding.edges) {
      var lines = hiding.edges, ends = lines.ends, order = lines.geometry.index.array, used = 0;
      var nearPlane = camera.near, places = lines.places, x = lines.x, y = lines.y,
          depth = lines.depth;
      spreadCover();
      for (var n = 0; n < x.length; ++n) {
        toCamera(places[3 * n], places[3 * n + 1], places[3 * n + 2], 0);
        x[n] = pixelX(0);
        y[n] = pixelY(0);
        depth[n] = -corner[2];
      }
      for (var e = 0; e < lines.count; ++e) {
        var a = ends[2 * e], b = ends[2 * e + 1];
        var near = Math.min(depth[a], depth[b]);
        if (near > nearPlane && edgeCovered(x[a], y[a], x[b], y[b], near - DepthMargin, pixel))
          continue;
        order[used] = 2 * e;
        order[used + 1] = 2 * e + 1;
        used += 2;
      }
      drawOnly(lines.geometry, used);
    }
  }

  // Draws only those of the rectangles of `drawn` (labels or spheres, each two triangles of
  // four corners) that nothing nearer covers: rectangle q is the `which[q]`-th of the
  // geometry's, or the q-th when `which` is null.
  function drawUncovered(drawn, which) {
    var order = drawn.geometry.index.array, box = drawn.box, used = 0;
    for (var q = 0; q < drawn.count; ++q) {
      var b = 4 * q, i = which ? which[q] : q;
      if (drawn.near[q] !== -Infinity &&
          covered(box[b], box[b + 1], box[b + 2], box[b + 3], drawn.near[q]))
        continue;
      order[used] = 4 * i;
      order[used + 1] = 4 * i + 1;
      order[used + 2] = 4 * i + 2;
      order[used + 3] = 4 * i;
      order[used + 4] = 4 * i + 2;
      order[used + 5] = 4 * i + 3;
      used += 6;
    }
    drawOnly(drawn.geometry, used);
  }

  // Draws only the first `used` indices of `geometry`, sending only those.
  function drawOnly(geometry, used) {
    geometry.setDrawRange(0, used);
    geometry.index.updateRange.offset = 0;
    geometry.index.updateRange.count = used;
    geometry.index.needsUpdate = true;
  }

  // ---- Which node stands out --------------------------------------------------------------

  var selected = -1; // chosen by a click, a tap or the search
  var hovered = -1;  // under the pointer
  var highlighted = -1;

  // Dims every node, label and edge but those of the node hovered, or else the one chosen,
  // and its neighbours; with neither, nothing is dimmed.
  function highlight() {
    var focus = hovered >= 0 ? hovered : selected;
    if (focus === highlighted)
      return;
    highlighted = focus;
    var lit = new Uint8Array(graph.nodes.length);
    if (focus < 0) {
      lit.fill(1);
    } else {
      lit[focus] = 1;
      edgesOut[focus].forEach(function (index) { lit[edges[index][1]] = 1; });
      edgesIn[focus].forEach(function (index) { lit[edges[index][0]] = 1; });
    }
    var shadeOf = function (node) {
      return node < 0 || lit[node] ? 1 : Dimmed;
    };
    sphereMeshes.forEach(function (spheresDrawn) {
      var shades = spheresDrawn.mesh.geometry.getAttribute('shade');
      spheresDrawn.nodes.forEach(function (node, i) {
        shades.array.fill(shadeOf(node), 4 * i, 4 * i + 4);
      });
      shades.needsUpdate = true;
    });
    labelMeshes.forEach(function (labelsDrawn) {
      var shades = labelsDrawn.mesh.geometry.getAttribute('shade');
      for (var i = 0; i < labelsDrawn.nodes.length; ++i)
        shades.array.fill(shadeOf(labelsDrawn.nodes[i]), 4 * i, 4 * i + 4);
      shades.needsUpdate = true;
    });
    if (edgeLines) {
      var edgeShades = edgeLines.geometry.getAttribute('shade');
      edges.forEach(function (edge, index) {
        var shade = focus < 0 || edge[0] === focus || edge[1] === focus ? 1 : Dimmed;
        edgeShades.array[2 * index] = edgeShades.array[2 * index + 1] = shade;
      });
      edgeShades.needsUpdate = true;
    }
    renderQuickly();
  }

  // ---- Which node is under the pointer ---------------------------------------------------

  var raycaster = new THREE.Raycaster();

  // The node whose sphere or label the ray through the pointer meets first, or -1.
  function nodeAt(clientX, clientY) {
    var rectangle = renderer.domElement.getBoundingClientRect();
    var pointer = new THREE.Vector2((clientX - rectangle.left) / rectangle.width * 2 - 1,
                                    -(clientY - rectangle.top) / rectangle.height * 2 + 1);
    raycaster.setFromCamera(pointer, camera);
    var ray = raycaster.ray;
    var hit = new THREE.Vector3();
    var nearest = -1;
    var nearestDistance = Infinity;
    for (var i = 0; i < spheres.length; ++i) {
      var distance = Infinity;
      if (ray.intersectSphere(spheres[i], hit))
        distance = hit.distanceTo(ray.origin);
      if (ray.intersectBox(labels[i], hit))
        distance = Math.min(distance, hit.distanceTo(ray.origin));
      if (distance < nearestDistance && distance >= camera.near) {
        nearest = i;
        nearestDistance = distance;
      }
    }
    return nearest;
  }

  function plural(count, one, many) {
    return count + ' ' + (count === 1 ? one : many);
  }

  function describe(index) {
    var node = graph.nodes[index];
    return node.name + '\n' + plural(node.in, 'edge', 'edges') + ' in, ' +
           plural(node.out, 'edge', 'edges') + ' out';
  }

  function showTip(index, x, y) {
    if (index < 0) {
      tip.hidden = true;
      return;
    }
    showText(tip, describe(index));
    tip.hidden = false;
    var left = Math.min(x + 14, window.innerWidth - tip.offsetWidth - 4);
    var top = Math.min(y + 14, window.innerHeight - tip.offsetHeight - 4);
    tip.style.left = Math.max(left, 4) + 'px';
    tip.style.top = Math.max(top, 4) + 'px';
  }

  // A list item that names node `index` with its colour: the name as text, and a node
  // without a name said to be one.
  function nameItem(index, element) {
    var swatch = document.createElement('span');
    swatch.className = 'swatch';
    var colour = graph.nodes[index].colour;
    swatch.style.backgroundColor = 'rgb(' + colour[0] + ',' + colour[1] + ',' + colour[2] + ')';
    var name = document.createElement('span');
    if (graph.nodes[index].name === '') {
      name.className = 'unnamed';
      showText(name, '(no name)');
    } else {
      showText(name, graph.nodes[index].name);
    }
    element.appendChild(swatch);
    element.appendChild(name);
  }

  // ---- The chosen node and its panel ------------------------------------------------------

  // A ring around the node chosen, turned to face the camera, so that the node itself is not
  // covered.
  var marker = new THREE.Mesh(new THREE.RingGeometry(graph.radius * 1.4, graph.radius * 1.7, 48),
                              new THREE.MeshBasicMaterial({color: 0xffffff,
                                                           side: THREE.DoubleSide}));
  marker.visible = false;
  scene.add(marker);

  // At most this many names in each of the panel's lists.
  var ListedAtMost = 500;

  function fillList(list, nodes) {
    list.replaceChildren();
    nodes.slice(0, ListedAtMost).forEach(function (other) {
      var item = document.createElement('li');
      var button = document.createElement('button');
      button.type = 'button';
      nameItem(other, button);
      button.addEventListener('click', function () {
        select(other);
      });
      item.appendChild(button);
      list.appendChild(item);
    });
    if (nodes.length > ListedAtMost) {
      var more = document.createElement('li');
      more.className = 'none';
      showText(more, 'and ' + (nodes.length - ListedAtMost) + ' more');
      list.appendChild(more);
    }
  }

  // Chooses node `index` (-1: none): it and its neighbours stand out, the ring marks it, and
  // the panel lists whom it links to and who links to it.
  function select(index) {
    selected = index;
    if (index < 0) {
      panel.hidden = true;
      marker.visible = false;
    } else {
      showText(panelName, graph.nodes[index].name === '' ? '(no name)' : graph.nodes[index].name);
      panelName.className = graph.nodes[index].name === '' ? 'unnamed' : '';
      var out = neighbours(index, true), into = neighbours(index, false);
      showText(panelCounts, plural(graph.nodes[index].in, 'edge', 'edges') + ' in, ' +
                                plural(graph.nodes[index].out, 'edge', 'edges') + ' out');
      showText(document.getElementById('links-to-title'),
               'Links to ' + plural(out.length, 'page', 'pages'));
      showText(document.getElementById('linked-from-title'),
               'Linked from ' + plural(into.length, 'page', 'pages'));
      fillList(linksTo, out);
      fillList(linkedFrom, into);
      panel.hidden = false;
      marker.position.copy(spheres[index].center);
      marker.quaternion.copy(camera.quaternion);
      marker.visible = true;
    }
    document.documentElement.setAttribute('data-selected', String(index));
    highlighted = null; // draw again, even when the focus stays
    highlight();
  }

  // ---- Finding a node by name -------------------------------------------------------------

  // The nodes whose names hold `query` as text, case aside: the name that is the query first,
  // then those that start with it, then the rest, each in file order. A query in double
  // quotes finds that very name only, so that "" finds the node without a name.
  function matches(query) {
    if (query.length >= 2 && query[0] === '"' && query[query.length - 1] === '"') {
      var exactly = query.slice(1, -1), found = [];
      graph.nodes.forEach(function (node, index) {
        if (node.name === exactly)
          found.push(index);
      });
      return found;
    }
    var wanted = query.toLowerCase();
    var exact = [], starting = [], holding = [];
    graph.nodes.forEach(function (node, index) {
      var name = lowerNames[index];
      if (node.name === query || name === wanted)
        exact.push(index);
      else if (name.indexOf(wanted) === 0)
        starting.push(index);
      else if (name.indexOf(wanted) > 0)
        holding.push(index);
    });
    return exact.concat(starting, holding);
  }

  var listed = [];
  var ShownAtMost = 50;

  function listMatches() {
    var query = search.value;
    listed = query === '' ? [] : matches(query);
    results.replaceChildren();
    listed.slice(0, ShownAtMost).forEach(function (index) {
      var item = document.createElement('li');
      nameItem(index, item);
      item.addEventListener('click', function () {
        showNode(index);
      });
      results.appendChild(item);
    });
    if (listed.length > ShownAtMost) {
      var more = document.createElement('li');
      more.className = 'none';
      showText(more, 'and ' + (listed.length - ShownAtMost) + ' more: type more of the name');
      results.appendChild(more);
    }
    if (query !== '' && listed.length === 0) {
      var none = document.createElement('li');
      none.className = 'none';
      showText(none, 'no node has that in its name');
      results.appendChild(none);
    }
  }

  // Directions spread evenly over the sphere, to look at a node from.
  var lookouts = [];
  for (var k = 0; k < 256; ++k) {
    var height = 1 - (k + 0.5) * 2 / 256, around = k * Math.PI * (3 - Math.sqrt(5));
    var ring = Math.sqrt(1 - height * height);
    lookouts.push(new THREE.Vector3(Math.cos(around) * ring, height, Math.sin(around) * ring));
  }

  // The places of every sphere and label box, as flat arrays for the search's many rays.
  var centres = new Float64Array(3 * spheres.length);
  var boxes = new Float64Array(6 * labels.length);
  spheres.forEach(function (sphere, i) { sphere.center.toArray(centres, 3 * i); });
  labels.forEach(function (box, i) {
    box.min.toArray(boxes, 6 * i);
    box.max.toArray(boxes, 6 * i + 3);
  });

  // How far from node `index`'s centre, along the unit direction `d`, the ray out of it runs
  // before it meets another node's sphere or label, up to `farthest`.
  function freeDistance(index, d, farthest) {
    var cx = centres[3 * index], cy = centres[3 * index + 1], cz = centres[3 * index + 2];
    var reach = graph.radius * 1.1, free = farthest;
    for (var i = 0; i < spheres.length; ++i) {
      if (i === index)
        continue;
      var x = centres[3 * i] - cx, y = centres[3 * i + 1] - cy, z = centres[3 * i + 2] - cz;
      var along = x * d.x + y * d.y + z * d.z;
      if (along > -reach && along - reach < free) {
        // A sphere in the way, unless all of it that the ray crosses lies within the node's
        // own sphere, which hides it.
        var aside = x * x + y * y + z * z - along * along;
        var half = aside < reach * reach ? Math.sqrt(reach * reach - aside) : -1;
        if (half >= 0 && along + half > graph.radius)
          free = Math.max(0, Math.min(free, along - half));
      }
      // The label's box, by the slabs between its faces on each axis.
      var enter = 0, leave = free;
      for (var axis = 0; axis < 3 && enter <= leave; ++axis) {
        var from = axis === 0 ? cx : axis === 1 ? cy : cz;
        var step = axis === 0 ? d.x : axis === 1 ? d.y : d.z;
        var low = boxes[6 * i + axis], high = boxes[6 * i + 3 + axis];
        if (Math.abs(step) < 1e-12) {
          if (from < low || from > high)
            leave = -1;
        } else {
          var t0 = (low - from) / step, t1 = (high - from) / step;
          enter = Math.max(enter, Math.min(t0, t1));
          leave = Math.min(leave, Math.max(t0, t1));
        }
      }
      if (enter <= leave)
        free = Math.min(free, enter);
    }
    return free;
  }

  // Turns the view onto node `index`, from the side nearest the one it is seen from now
  // where nothing stands between the camera and the node, close enough for its label to be
  // read: or, where every side is crowded, from the side with the most room, as close as
  // that room leaves. Chooses the node as a click would, and says its name and edges beside
  // it.
  function showNode(index) {
    var centre = spheres[index].center;
    var distance = graph.radius * 24;
    var now = new THREE.Vector3();
    camera.getWorldDirection(now);
    now.negate(); // from the node toward the camera
    var candidates = [now].concat(lookouts.slice().sort(function (a, b) {
      return b.dot(now) - a.dot(now);
    }));
    var best = now, room = -1;
    for (var i = 0; i < candidates.length && room < distance; ++i) {
      if (Math.abs(candidates[i].dot(camera.up)) > 0.95)
        continue; // looking straight along the turning axis leaves no way up
      var free = freeDistance(index, candidates[i], distance);
      if (free > room) {
        room = free;
        best = candidates[i];
      }
    }
    var away = Math.max(Math.min(distance, room - graph.radius * 0.2), graph.radius * 2.5);
    controls.target.copy(centre);
    camera.position.copy(centre).addScaledVector(best, away);
    clipToScene();
    controls.update();
    select(index);
    var rectangle = renderer.domElement.getBoundingClientRect();
    showTip(index, rectangle.left + rectangle.width / 2, rectangle.top + rectangle.height / 2);
  }

  search.addEventListener('input', listMatches);
  search.addEventListener('keydown', function (event) {
    if (event.key === 'Enter' && listed.length > 0) {
      // The view is the user's again: r, for one, fits it rather than being typed here.
      event.preventDefault();
      search.blur();
      showNode(listed[0]);
    } else if (event.key === 'Escape') {
      search.value = '';
      listMatches();
      search.blur();
    }
  });

  // ---- Starting ---------------------------------------------------------------------------

  var firstFrame = null;

  // Back to the first frame, nothing chosen: the camera exactly as it was, after the
  // controls have taken their centre back.
  function showFirstFrame() {
    hovered = -1;
    select(-1);
    tip.hidden = true;
    controls.target.copy(firstFrame.target);
    camera.position.copy(firstFrame.position);
    controls.update();
    camera.position.copy(firstFrame.position);
    camera.quaternion.copy(firstFrame.quaternion);
    camera.near = firstFrame.near;
    camera.far = firstFrame.far;
    camera.updateProjectionMatrix();
    render();
  }

  function fitAll() {
    hovered = -1;
    select(-1);
    tip.hidden = true;
    fitView();
  }

  function start(fileCamera) {
    // The controls take the camera's up as the axis to turn about when they are made.
    var target = fileCamera ? takeFileCamera(fileCamera.world, fileCamera.lens) : null;
    if (!fileCamera)
      fitFieldOfView();
    controls = new THREE.OrbitControls(camera, renderer.domElement);
    controls.screenSpacePanning = true;
    if (target) {
      controls.target.copy(target);
      controls.update();
    } else {
      camera.position.set(0, 0, 1);
      fitView();
    }
    firstFrame = {position: camera.position.clone(), quaternion: camera.quaternion.clone(),
                  target: controls.target.clone(), near: camera.near, far: camera.far};
    controls.addEventListener('change', function () {
      clipToScene();
      marker.quaternion.copy(camera.quaternion);
      renderQuickly();
    });
    controls.addEventListener('start', function () {
      moving = true;
      timeNext = true;
    });
    controls.addEventListener('end', function () {
      moving = false;
    });
    render();

    var canvas = renderer.domElement;
    var pressed = null; // where and when the pointer went down, for telling a click from a drag
    canvas.addEventListener('pointermove', function (event) {
      if (event.buttons !== 0 || event.pointerType === 'touch')
        return;
      var index = nodeAt(event.clientX, event.clientY);
      showTip(index, event.clientX, event.clientY);
      canvas.style.cursor = index >= 0 ? 'pointer' : '';
      hovered = index;
      highlight();
    });
    canvas.addEventListener('pointerleave', function (event) {
      // A finger leaves as it is lifted: the tip of its tap stays.
      if (event.pointerType === 'touch')
        return;
      tip.hidden = true;
      hovered = -1;
      highlight();
    });
    canvas.addEventListener('pointerdown', function (event) {
      tip.hidden = true;
      pressed = {x: event.clientX, y: event.clientY, time: event.timeStamp};
    });
    canvas.addEventListener('pointerup', function (event) {
      if (!pressed || Math.abs(event.clientX - pressed.x) > 4 ||
          Math.abs(event.clientY - pressed.y) > 4 || event.timeStamp - pressed.time > 600)
        return;
      pressed = null;
      // A click or a tap: on a node it chooses the node, elsewhere it lets go of the choice.
      var index = nodeAt(event.clientX, event.clientY);
      hovered = event.pointerType === 'touch' ? -1 : index;
      select(index);
      showTip(index, event.clientX, event.clientY);
    });
    window.addEventListener('keydown', function (event) {
      if (event.target === search || event.ctrlKey || event.metaKey || event.altKey)
        return;
      if (event.key === 'r' || event.key === 'R') {
        fitAll();
      } else if (event.key === 'f' || event.key === 'F') {
        showFirstFrame();
      } else if (event.key === 'Escape') {
        hovered = -1;
        select(-1);
        tip.hidden = true;
      }
    });
    document.getElementById('fit').addEventListener('click', fitAll);
    document.getElementById('first').addEventListener('click', showFirstFrame);
    if (navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches)
      showText(document.getElementById('help-text'),
               'one finger: turn \u00b7 two fingers: pinch to zoom, drag to pan \u00b7 tap: choose');
    window.addEventListener('resize', function () {
      fitFieldOfView();
      renderer.setSize(window.innerWidth, window.innerHeight);
      render();
    });
    document.documentElement.setAttribute('data-selected', '-1');
    document.documentElement.setAttribute('data-scene', 'shown');
  }

  // The labels as the page draws them, read back from its sheets, so that a test can hold
  // them against the scene file's triangles: for each graph node, null where its label shows
  // nothing, or its label's origin and its steps of one of the text source's units across and
  // up, in the scene, and each pixel it shows as [x, y, red, green, blue], x and y in those
  // units from the origin and the colour as the screen's levels.
  window.graphviewLabelsDrawn = function () {
    var found = graph.nodes.map(function () { return null; });
    labelPieces.forEach(function (each) {
      var piece = each.piece, sheet = each.sheet, run = labelRuns[piece.run];
      var label = found[run.owner];
      if (!label) {
        label = found[run.owner] = {
          origin: run.corner.toArray(),
          across: run.across.clone().divideScalar(LetterWidth).toArray(),
          upward: run.upward.clone().divideScalar(cellHeight).toArray(),
          pixels: []
        };
      }
      for (var y = 0; y < cellHeight; ++y)
        for (var x = 0; x < piece.cells * LetterWidth; ++x) {
          var code = sheet.data[(piece.y + y) * sheet.width + piece.x + x];
          if (code)
            label.pixels.push([piece.first * LetterWidth + x, y].concat(
                piece.colours.colours[code - 1]));
        }
    });
    return found;
  };

  try {
    start(build(readScene(sceneBytes())));
  } catch (error) {
    fail('The scene did not load: ' + said(error));
  }
})();
