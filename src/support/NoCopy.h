// A private base for a class that owns what must be given back once: a
// handle, a lock, a library, a scope. Its objects are never copied.
#pragma once

class NoCopy {
 public:
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;

 protected:
  NoCopy() = default;
  ~NoCopy() = default;
};
