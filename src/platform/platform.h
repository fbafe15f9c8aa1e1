#pragma once

#include <memory>

namespace qo {

class Defaults;
class ScriptHost;
class SessionLock;
class ScreenSleep;
class RunningApps;
class Workspace;
class WindowServer;
class AudioTap;
class PowerSource;
class IconAppearance;
class SystemInfo;
class LanguageRecognizer;
class Translator;
class CodeSignature;
class LaunchAgents;

// The facilities of the operating system, reached through one object made at
// start-up. Tests build their own with doubles; a facility left empty is treated
// as unavailable by the code that needs it.
struct Platform {
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<ScriptHost> scriptHost;
  std::shared_ptr<SessionLock> sessionLock;
  std::shared_ptr<ScreenSleep> screenSleep;
  std::shared_ptr<RunningApps> runningApps;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<WindowServer> windowServer;
  std::shared_ptr<AudioTap> audioTap;
  std::shared_ptr<PowerSource> powerSource;
  std::shared_ptr<IconAppearance> iconAppearance;
  std::shared_ptr<SystemInfo> systemInfo;
  std::shared_ptr<LanguageRecognizer> languageRecognizer;
  std::shared_ptr<Translator> translator;
  std::shared_ptr<CodeSignature> codeSignature;
  std::shared_ptr<LaunchAgents> launchAgents;

  // The process's platform. Before install() it is an in-memory platform with no
  // facilities but the defaults store, which keeps tests away from the user's files.
  static Platform& current();
  static void install(Platform platform);

  // The real Linux facilities.
  static Platform makeLinux();
};

}  // namespace qo
