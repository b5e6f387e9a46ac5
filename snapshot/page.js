// The page's own script. It draws the scene file it carries from that file's camera, lit and
// coloured as graphview draws its first frame, and lets the mouse turn, pan and zoom it. The
// nodes' names, places and edge counts come beside the scene as data; hovering a sphere or
// its label, or finding a node by name, shows them. A name is only ever shown as text (see
// showText): the names come from web logs, and anyone who sends a request chooses them.
(function () {
  'use strict';

  var graph = JSON.parse(document.getElementById('graph-data').textContent);
  var status = document.getElementById('status');
  var tip = document.getElementById('tip');
  var search = document.getElementById('search');
  var results = document.getElementById('results');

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

  if (typeof THREE === 'undefined' || !THREE.GLTFLoader || !THREE.OrbitControls) {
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

  // ---- Drawing as graphview draws ---------------------------------------------------------

  var renderer;
  try {
    renderer = new THREE.WebGLRenderer();
  } catch (error) {
    fail('This browser cannot draw the scene: WebGL is not available (' + said(error) + ').');
    return;
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(window.innerWidth, window.innerHeight);
  // The viewer's background is a colour of the screen as it is, not a linear one.
  renderer.setClearColor(new THREE.Color(graph.background[0], graph.background[1],
                                         graph.background[2]));
  document.body.insertBefore(renderer.domElement, document.body.firstChild);

  // The file's colours are linear, as glTF defines them; the screen's are sRGB.
  function toScreenColours(shader) {
    shader.fragmentShader = shader.fragmentShader.replace(
        '#include <encodings_fragment>', 'gl_FragColor = LinearTosRGB( gl_FragColor );');
  }

  // graphview lights its props with one light at the camera, diffuse only and interpolated
  // from the vertices; a lit material of the file is drawn the same way here, so that its
  // colour is the viewer's. Unlit materials and lines stay as the file has them. Each of the
  // file's materials is changed once, so that the props that share one still do.
  var viewerMaterials = new Map();

  function viewerMaterial(material, geometry) {
    if (material.isMeshStandardMaterial && geometry && !geometry.getAttribute('normal'))
      geometry.computeVertexNormals();
    var drawn = viewerMaterials.get(material);
    if (drawn)
      return drawn;
    if (material.isMeshStandardMaterial) {
      drawn = new THREE.MeshLambertMaterial({
        color: material.color,
        vertexColors: material.vertexColors,
        side: material.side,
        transparent: material.transparent,
        opacity: material.opacity
      });
    } else {
      drawn = material.clone();
    }
    drawn.onBeforeCompile = toScreenColours;
    viewerMaterials.set(material, drawn);
    return drawn;
  }

  var scene = new THREE.Scene();
  var camera = new THREE.PerspectiveCamera(30, window.innerWidth / window.innerHeight, 0.1, 1000);
  var light = new THREE.DirectionalLight(0xffffff, 1);
  camera.add(light);
  light.position.set(0, 0, 0);
  camera.add(light.target);
  light.target.position.set(0, 0, -1);
  scene.add(camera);

  var bounds = new THREE.Sphere(new THREE.Vector3(), 1);
  var controls = null;

  function render() {
    renderer.render(scene, camera);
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
  // bounding sphere to fill the view.
  function fitView() {
    var direction = new THREE.Vector3();
    camera.getWorldDirection(direction);
    var angle = camera.fov * Math.PI / 180;
    var distance = bounds.radius / Math.sin(angle / 2);
    controls.target.copy(bounds.center);
    camera.position.copy(bounds.center).addScaledVector(direction, -distance);
    clipToScene();
    controls.update();
    render();
  }

  // Takes the file's camera as the first frame's: its place and turn, its field of view and
  // its planes. Returns the orbit's centre: the point on its line of sight nearest the
  // scene's centre, so that the first turn starts from the very frame shown.
  function takeFileCamera(fileCamera) {
    fileCamera.updateMatrixWorld(true);
    fileCamera.matrixWorld.decompose(camera.position, camera.quaternion, new THREE.Vector3());
    camera.fov = fileCamera.fov;
    camera.near = fileCamera.near;
    camera.far = fileCamera.far;
    camera.up.set(0, 1, 0).applyQuaternion(camera.quaternion);
    camera.updateProjectionMatrix();
    camera.updateMatrixWorld(true);
    var direction = new THREE.Vector3();
    camera.getWorldDirection(direction);
    var along = bounds.center.clone().sub(camera.position).dot(direction);
    if (!(along > 0))
      along = camera.position.distanceTo(bounds.center);
    return camera.position.clone().addScaledVector(direction, along);
  }

  // ---- Which node is under the pointer ---------------------------------------------------

  var spheres = graph.nodes.map(function (node) {
    return new THREE.Sphere(new THREE.Vector3(node.at[0], node.at[1], node.at[2]), graph.radius);
  });
  var labels = graph.nodes.map(function (node) {
    var box = node.label;
    return new THREE.Box3(new THREE.Vector3(box[0], box[2], box[4]),
                          new THREE.Vector3(box[1], box[3], box[5]));
  });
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

  function describe(index) {
    var node = graph.nodes[index];
    return node.name + '\n' + node.in + (node.in === 1 ? ' edge in, ' : ' edges in, ') +
           node.out + (node.out === 1 ? ' edge out' : ' edges out');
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

  // ---- Finding a node by name -------------------------------------------------------------

  // A ring around the node found, turned to face the camera, so that the node itself is not
  // covered.
  var marker = new THREE.Mesh(new THREE.RingGeometry(graph.radius * 1.4, graph.radius * 1.7, 48),
                              new THREE.MeshBasicMaterial({color: 0xffffff,
                                                           side: THREE.DoubleSide}));
  marker.visible = false;
  scene.add(marker);

  // The nodes whose names hold `query` as text, case aside: the name that is the query first,
  // then those that start with it, then the rest, each in file order.
  function matches(query) {
    var wanted = query.toLowerCase();
    var exact = [], starting = [], holding = [];
    graph.nodes.forEach(function (node, index) {
      var name = node.name.toLowerCase();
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

  function listMatches() {
    var query = search.value;
    listed = query === '' ? [] : matches(query);
    results.replaceChildren();
    listed.slice(0, 50).forEach(function (index) {
      var item = document.createElement('li');
      var swatch = document.createElement('span');
      swatch.className = 'swatch';
      var colour = graph.nodes[index].colour;
      swatch.style.backgroundColor =
          'rgb(' + colour[0] + ',' + colour[1] + ',' + colour[2] + ')';
      var name = document.createElement('span');
      showText(name, graph.nodes[index].name);
      item.appendChild(swatch);
      item.appendChild(name);
      item.addEventListener('click', function () {
        showNode(index);
      });
      results.appendChild(item);
    });
    if (query !== '' && listed.length === 0) {
      var none = document.createElement('li');
      none.className = 'none';
      showText(none, 'no node has that in its name');
      results.appendChild(none);
    }
  }

  // Turns the view onto node `index` from the side it is seen from now, close enough for its
  // label to be read, marks it, and says its name and edges beside it.
  function showNode(index) {
    var centre = spheres[index].center;
    var direction = new THREE.Vector3();
    camera.getWorldDirection(direction);
    controls.target.copy(centre);
    camera.position.copy(centre).addScaledVector(direction, -graph.radius * 24);
    clipToScene();
    controls.update();
    marker.position.copy(centre);
    marker.quaternion.copy(camera.quaternion);
    marker.visible = true;
    render();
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

  function start(gltf) {
    scene.add(gltf.scene);
    gltf.scene.updateMatrixWorld(true);
    gltf.scene.traverse(function (object) {
      if (object.material)
        object.material = viewerMaterial(object.material, object.geometry);
    });
    var box = new THREE.Box3().setFromObject(gltf.scene);
    if (!box.isEmpty())
      box.getBoundingSphere(bounds);
    if (bounds.radius <= 0)
      bounds.radius = 1;

    // The controls take the camera's up as the axis to turn about when they are made.
    var fileCamera = gltf.cameras && gltf.cameras[0];
    var target = fileCamera ? takeFileCamera(fileCamera) : null;
    controls = new THREE.OrbitControls(camera, renderer.domElement);
    controls.screenSpacePanning = true;
    if (target) {
      controls.target.copy(target);
      controls.update();
    } else {
      camera.position.set(0, 0, 1);
      fitView();
    }
    controls.addEventListener('change', function () {
      clipToScene();
      marker.quaternion.copy(camera.quaternion);
      render();
    });
    render();

    renderer.domElement.addEventListener('pointermove', function (event) {
      if (event.buttons === 0)
        showTip(nodeAt(event.clientX, event.clientY), event.clientX, event.clientY);
    });
    renderer.domElement.addEventListener('pointerleave', function () {
      tip.hidden = true;
    });
    renderer.domElement.addEventListener('pointerdown', function () {
      tip.hidden = true;
    });
    window.addEventListener('keydown', function (event) {
      if (event.target === search || event.ctrlKey || event.metaKey || event.altKey)
        return;
      if (event.key === 'r' || event.key === 'R') {
        marker.visible = false;
        tip.hidden = true;
        fitView();
      }
    });
    window.addEventListener('resize', function () {
      camera.aspect = window.innerWidth / window.innerHeight;
      camera.updateProjectionMatrix();
      renderer.setSize(window.innerWidth, window.innerHeight);
      render();
    });
    document.documentElement.setAttribute('data-scene', 'shown');
  }

  try {
    new THREE.GLTFLoader().parse(sceneBytes(), '', start, function (error) {
      fail('The scene did not load: ' + said(error));
    });
  } catch (error) {
    fail('The scene did not load: ' + said(error));
  }
})();
