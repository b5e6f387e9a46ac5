// Handing a freshly built prop to the renderer, set up to cost as little as it can on every
// frame without changing what it shows.
#pragma once

class vtkActor;
class vtkAlgorithm;
class vtkMapper;
class vtkRenderer;

// Declares `actor` opaque and adds it, not yet in `renderer`, to its props.
// - Every prop of the scene is opaque; saying so spares the renderer asking each actor on
//   every frame whether it has translucent geometry.
// - It is added as the renderer's AddViewProp adds a prop, without AddViewProp's search of
//   every prop already there for a duplicate. That search made building a scene of n props
//   cost n²/2 comparisons: with 50,000 props, longer than all the rest of the load. Every
//   prop the scene builds is new, so the search can never succeed.
void AddOpaqueActor(vtkRenderer* renderer, vtkActor* actor);

// Prepares a mapper fed by `source` to draw without consulting its pipeline on every frame:
// the source runs once, now, and the mapper is marked static. The scene's sources never
// change after they are built, so every frame is drawn from the same data as before.
void MakeStatic(vtkAlgorithm* source, vtkMapper* mapper);
