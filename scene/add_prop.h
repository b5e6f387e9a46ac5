// Handing a freshly built prop to the renderer, set up to cost as little as it can on every
// frame without changing what it shows.
#pragma once

class vtkAlgorithm;
class vtkMapper;
class vtkProp;
class vtkRenderer;

// Adds `prop`, which is not yet in `renderer`, to its props, as the renderer's AddViewProp
// does, without AddViewProp's search of every prop already there for a duplicate. That search
// made building a scene of n props cost n²/2 comparisons: with 50,000 props, longer than all
// the rest of the load. Every prop the scene builds is new, so the search can never succeed.
void AddNewProp(vtkRenderer* renderer, vtkProp* prop);

// Prepares a mapper fed by `source` to draw without consulting its pipeline on every frame:
// the source runs once, now, and the mapper is marked static. The scene's sources never
// change after they are built, so every frame is drawn from the same data as before.
void MakeStatic(vtkAlgorithm* source, vtkMapper* mapper);
