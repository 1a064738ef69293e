// The update component with other words: the same module, whose object says every build's main
// line and closing log entry in words of its own (and the closing entry under another area),
// as a later release of the component might. Everything else, the facts of its builds included,
// is the component's own. A host that reads only the facts shows the new words and keeps its
// build log, build times, dry-run report and verify exactly as before.
//
// The module's own entry points are compiled in, with its object maker renamed, so that this
// module differs from the real one in nothing but the object it hands out.
#define DllCreateObject DllCreateComponentObject
#include "app/module.cpp"
#undef DllCreateObject

#include "component/services/status.h"

namespace {

// Passes everything on, but says the driver's own lines of a build in other words.
class RewordingConsole : public dbu::MMCInterface {
 public:
  explicit RewordingConsole(std::shared_ptr<dbu::MMCInterface> inner) : inner_(std::move(inner)) {}
  void gSetStatusbar(int32_t eEvent, const dbu::rt::Variant& vParam) override {
    if (eEvent == dbu::eStatusText && starting_) {
      starting_ = false;
      inner_->gSetStatusbar(eEvent, dbu::rt::Variant("Build " + display_ + " wird eingespielt"));
      return;
    }
    if (eEvent == dbu::eStatusLog && closing_) {
      closing_ = false;
      inner_->gSetStatusbar(
          eEvent, dbu::rt::Variant::Array(dbu::rt::VArray::Of(
                      {dbu::rt::Variant("Einspielen"),
                       dbu::rt::Variant("Build " + display_ + " fertig: " + tasks_ + " Schritte"),
                       dbu::rt::Variant(std::string(dbu::gsStatusOK))})));
      return;
    }
    inner_->gSetStatusbar(eEvent, vParam);
  }
  void gBuildStarted(int32_t lVersion) override {
    starting_ = true;
    display_ = dbu::rt::VersionDisplay(lVersion);
    inner_->gBuildStarted(lVersion);
  }
  void gBuildSteps(int32_t lVersion, int32_t lSteps) override {
    inner_->gBuildSteps(lVersion, lSteps);
  }
  void gBuildFinished(int32_t lVersion, int32_t lTasks) override {
    closing_ = true;
    tasks_ = std::to_string(lTasks);
    inner_->gBuildFinished(lVersion, lTasks);
  }

 private:
  std::shared_ptr<dbu::MMCInterface> inner_;
  bool starting_ = false, closing_ = false;
  std::string display_, tasks_;
};

// The component's object, reporting through RewordingConsole.
class RewordedComponent : public dbu::IDBUpdate {
 public:
  explicit RewordedComponent(std::unique_ptr<dbu::IDBUpdate> inner) : inner_(std::move(inner)) {}
  void gConstructor(std::shared_ptr<dbu::MMCInterface> oMMCInterface,
                    std::shared_ptr<dbu::DBUService> oDBU) override {
    inner_->gConstructor(std::make_shared<RewordingConsole>(std::move(oMMCInterface)),
                         std::move(oDBU));
  }
  int32_t plTasks(int32_t lSourceDBVersion) override { return inner_->plTasks(lSourceDBVersion); }
  void gDBU(int32_t lSourceDBVersion, int32_t lTargetDBVersion) override {
    inner_->gDBU(lSourceDBVersion, lTargetDBVersion);
  }
  void gDestructor() override { inner_->gDestructor(); }

 private:
  std::unique_ptr<dbu::IDBUpdate> inner_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) dbu::IDBUpdate* DllCreateObject(
    int32_t mode, int32_t rehearsal) {
  return std::make_unique<RewordedComponent>(
             std::unique_ptr<dbu::IDBUpdate>(DllCreateComponentObject(mode, rehearsal)))
      .release();
}
