// Loads the update component of a release as the suite's console does: the module
// lib<component>.so (<component>.dll on Windows) from the folder the host lives in (or, installed
// on Linux, its private library folder), with its C entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "component/driver/idbupdate.h"
#include "platform/os/library.h"

namespace dbu::host {

class ComponentModule {
 public:
  // Raises std::runtime_error naming the file and the loader's message when it cannot be loaded.
  explicit ComponentModule(const std::string& component_name);
  ~ComponentModule();
  ComponentModule(const ComponentModule&) = delete;
  ComponentModule& operator=(const ComponentModule&) = delete;

  // A new update object working in `update_mode` (1 records no version information per build),
  // in a rehearsal that changes no file when `rehearsal`; the module stays loaded while objects
  // are alive.
  std::unique_ptr<IDBUpdate> Create(int32_t update_mode, bool rehearsal = false);
  // The plan of an update from `version` as JSON (DllPlanJson).
  std::string PlanJson(int32_t version) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  os::Library library_;
  IDBUpdate* (*create_)(int32_t, int32_t) = nullptr;
  const char* (*plan_)(int32_t) = nullptr;
  int (*can_unload_)() = nullptr;
};

// The folder of the running executable.
std::string ExecutableFolder();
// lib<component>.so (<component>.dll) beside the program (the build folder; on Windows also
// installed), else in the installed program's private library folder.
std::string ModulePath(const std::string& component_name);
// The message catalogues: locale/ beside the program, else the installed share/locale.
std::string LocaleFolder();

// The release's update component as the host uses it: loaded from its module, asked for the
// builds ahead, run, and released (gDestructor) when it goes.
class Component {
 public:
  explicit Component(int32_t update_mode = 0, bool rehearsal = false);
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // The release's base version (200100) and the last build the component knows (200122).
  int32_t Base() const { return base_; }
  int32_t Last() const { return last_; }
  // The builds a database at `version` has ahead of it.
  int32_t Pending(int32_t version);
  IDBUpdate& object() { return *object_; }
  // The plan from `version`, without running it (DllPlanJson).
  std::string PlanJson(int32_t version) const { return module_->PlanJson(version); }

 private:
  // The object is released before its module (members are destroyed in reverse order).
  std::unique_ptr<ComponentModule> module_;
  std::unique_ptr<IDBUpdate> object_;
  int32_t base_ = 0;
  int32_t last_ = 0;
};

}  // namespace dbu::host
