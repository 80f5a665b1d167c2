#pragma once
// What every usage-tracking set-up of the module is: a marker with no operations of its own.
class QZBaseSkein {
 public:
  virtual ~QZBaseSkein() = default;
};
