// account_open_plans: the vendor's plans page in the user's browser.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_vendor_page_commands(Dispatcher& d);

}  // namespace gd
