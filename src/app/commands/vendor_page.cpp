// account_open_plans: the vendor's plans page in the user's browser.
#include "app/commands/commands.h"
#include "service/vendor.h"

namespace gd {

void register_vendor_page_commands(Dispatcher& d) {
  d.add("account_open_plans", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_CHECK(app_of(c).shell.open_url(plans_page_url()));
    return nullptr;
  });
}

}  // namespace gd
