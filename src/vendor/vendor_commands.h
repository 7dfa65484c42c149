// The vendor account, the update check and problem reports.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_vendor_service_commands(Dispatcher& d);

}  // namespace gd
