// Loads the update component of a release as the suite's console does: the module
// lib<component>.so from the folder the host lives in, with its two C entry points.
#pragma once

#include <memory>
#include <string>

#include "component/driver/idbupdate.h"

namespace dbu::host {

class ComponentModule {
 public:
  // Raises std::runtime_error naming the file and the loader's message when it cannot be loaded.
  explicit ComponentModule(const std::string& component_name);
  ~ComponentModule();
  ComponentModule(const ComponentModule&) = delete;
  ComponentModule& operator=(const ComponentModule&) = delete;

  // A new update object; the module stays loaded while objects are alive.
  std::unique_ptr<IDBUpdate> Create();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  IDBUpdate* (*create_)() = nullptr;
  int (*can_unload_)() = nullptr;
};

// The folder of the running executable.
std::string ExecutableFolder();

}  // namespace dbu::host
