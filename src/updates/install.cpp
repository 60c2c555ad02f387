/*
 * Carries one installation from the settings to a running installer: it builds an updater, asks it
 * for an update, downloads that into the installer folder and starts it. Each step needs the
 * result of the one before, and a failure ends the call with its message. A process-wide flag lets
 * one call at a time past the slot.
 */
#include "updates/install.hpp"

#include <unistd.h>

#include <atomic>

#include "updates/installer.hpp"
#include "updates/settings.hpp"
#include "updates/updater.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

std::atomic<bool> installing{false};

struct InstallSlot {
  // exchange returns the earlier value, so only the call that turns false into true holds the
  // slot; a refused call must leave the flag alone when it ends.
  bool held = !installing.exchange(true);
  bool keep = false;  // an installer runs: the program ends, and no second one may start
  ~InstallSlot() {
    if (held && !keep) installing.store(false);
  }
};

}  // namespace

Result<pid_t> install_app_update(const config::AppContext& context, const std::string& ca_file,
                                 const std::atomic<bool>* cancel, const config::VariableLookup& variable) {
  auto settings = updater_config(variable);
  if (!settings)
    return fail(std::string("El updater no esta configurado en este build. Define ") + kPubkeyVariable + " y " +
                kEndpointsVariable + " con direcciones https absolutas y vuelve a intentarlo.");
  InstallSlot slot;
  if (!slot.held) return fail("Ya se esta descargando una actualizacion; espera a que termine.");
  TOVENAL_TRY(builder, updater_builder(context));
  builder.pubkey = settings->pubkey;
  builder.ca_file = ca_file;
  builder.cancel = cancel;
  TOVENAL_CHECK(set_endpoints(builder, settings->endpoints));
  TOVENAL_TRY(updater, build_updater(std::move(builder)));
  TOVENAL_TRY(update, check_for_update(updater));
  if (!update) return fail("No hay ninguna actualizacion disponible ahora mismo.");
  TOVENAL_TRY(folder, installer_folder(context.identifier));
  TOVENAL_TRY(path, download_verified(updater, *update, folder));
  auto pid = start_installer(path);
  // An installer that cannot run is of no use to a later attempt either.
  if (!pid) {
    ::unlink(path.c_str());
    return fail(pid.error());
  }
  // Set only after the start has succeeded: any return before this releases the slot, so a failed
  // attempt can be repeated.
  slot.keep = true;
  return *pid;
}

}  // namespace tovenal_desktop_lib::updates
