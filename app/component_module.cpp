// Loading the component module.
#include "app/component_module.h"

#include <filesystem>
#include <stdexcept>

#include "component/runtime/app.h"
#include "component/runtime/version.h"
#include "platform/os/library.h"
#include "platform/os/paths.h"

namespace dbu::host {

namespace {

// The error_code overload treats a path that cannot be inspected as missing instead of throwing.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(os::PathFromUtf8(path), ec);
}

}  // namespace

std::string ExecutableFolder() {
  const std::string exe = os::ExecutablePath();
  // When the executable's path is unknown, the current folder "." is used.
  return exe.empty() ? std::string(".") : os::Utf8FromPath(os::PathFromUtf8(exe).parent_path());
}

// Beside the program in the build folder; installed, in the program's private library folder,
// found relative to the program so that a package unpacked anywhere works as well.
std::string InstalledFolder(const char* from_program) {
  // from_program is joined with "/", so a relative value resolves from the program's own folder.
  return ExecutableFolder() + "/" + from_program;
}

std::string ModulePath(const std::string& component_name) {
  const std::string file = "/" + os::ModuleFileName(component_name);
  // The folder beside the program is tried first, which makes a build folder win over an installed
  // copy.
  if (Exists(ExecutableFolder() + file)) return ExecutableFolder() + file;
#ifdef DBU_MODULE_DIR_FROM_PROGRAM
  const std::string installed = InstalledFolder(DBU_MODULE_DIR_FROM_PROGRAM) + file;
  if (Exists(installed)) return installed;
#endif
  // When neither file exists, the path beside the program is returned, so the load error names
  // that file.
  return ExecutableFolder() + file;
}

std::string LocaleFolder() {
  std::error_code ec;
  // A failure to inspect the folder counts as no folder.
  if (std::filesystem::is_directory(os::PathFromUtf8(ExecutableFolder() + "/locale"), ec)) {
    return ExecutableFolder() + "/locale";
  }
#ifdef DBU_LOCALE_DIR_FROM_PROGRAM
  return InstalledFolder(DBU_LOCALE_DIR_FROM_PROGRAM);
#else
  return ExecutableFolder() + "/locale";
#endif
}

ComponentModule::ComponentModule(const std::string& component_name) {
  path_ = ModulePath(component_name);
  std::string why;
  // On failure Load leaves the loader's message in `why`, which the exception then carries.
  library_ = os::Library::Load(path_, why);
  if (!library_) {
    throw std::runtime_error("cannot load the update component " + path_ + ": " + why);
  }
  create_ = reinterpret_cast<IDBUpdate* (*)(int32_t, int32_t)>(library_.Symbol("DllCreateObject"));
  can_unload_ = reinterpret_cast<int (*)()>(library_.Symbol("DllCanUnloadNow"));
  plan_ = reinterpret_cast<const char* (*)(int32_t)>(library_.Symbol("DllPlanJson"));
  // All three entry points must resolve; a module that loads but lacks any of them is refused.
  if (create_ == nullptr || can_unload_ == nullptr || plan_ == nullptr) {
    throw std::runtime_error("not an update component (entry points missing): " + path_);
  }
}

ComponentModule::~ComponentModule() {
  // Objects still alive keep the module's code in use.
  if (library_ && can_unload_() == 0) library_.Keep();
}

std::string ComponentModule::PlanJson(int32_t version) const {
  return plan_(version);
}

std::unique_ptr<IDBUpdate> ComponentModule::Create(int32_t update_mode, bool rehearsal) {
  // The flag crosses the C boundary as the int 1 or 0.
  IDBUpdate* object = create_(update_mode, rehearsal ? 1 : 0);
  if (object == nullptr) throw std::runtime_error("the update component made no object");
  // Ownership of the object passes to the caller.
  return std::unique_ptr<IDBUpdate>(object);
}

// module_ is declared before object_, so it is built first, which module_->Create needs.
Component::Component(int32_t update_mode, bool rehearsal)
    : module_(std::make_unique<ComponentModule>(std::string(app::EXEName))),
      object_(module_->Create(update_mode, rehearsal)) {
  base_ = rt::ReleaseBase(app::EXEName);
  // The last build is the base plus the count of builds pending from the base: a base of 200100
  // with 22 pending gives 200122.
  last_ = base_ + object_->plTasks(base_);
}

Component::~Component() {
  try {
    // Exceptions are swallowed so that none leaves the destructor.
    object_->gDestructor();
  } catch (...) {
    // Releasing what the component holds cannot fail in a way the user could act on.
  }
}

int32_t Component::Pending(int32_t version) {
  return object_->plTasks(version);
}

}  // namespace dbu::host
