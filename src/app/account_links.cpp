// Account links reaching the application: the question before an unasked-for link connects,
// and the connection task that tells the page.
#include "app/account_links.h"

#include <chrono>

#include "service/account_requests.h"
#include "service/deep_links.h"
#include "service/vendor.h"

namespace gd {

// For each URL in order, text that parse_auth_deep_link rejects is skipped, so a later URL in the
// list can still be the account link.
void handle_deep_links(App& app, const std::vector<std::string>& urls) {
  for (const auto& text : urls) {
    auto link = parse_auth_deep_link(text);
    if (!link) continue;
    if (app.shell.main_window_exists()) app.shell.show_main_window();
    // start copies the key and e-mail out of the link, so it stays usable inside the question's
    // callbacks after this loop has returned; only the App is held by reference.
    auto start = [&app, key = link->api_key, email = link->email]() {
      app.runtime.spawn([&app, key, email]() {
        if (app.connect_account)
          app.connect_account(app, key, email);
        else
          connect_from_deep_link(app, key, email);
      });
    };
    // take_sign_in is reached only when an account service exists and the key has the vendor form,
    // so a link that will not be asked about leaves the sign-in note unspent.
    const bool asks = app.account && has_vendor_key_form(link->api_key) &&
                      !app.account->take_sign_in(std::chrono::steady_clock::now());
    if (!asks) {
      start();
      // Returning here means any URLs after the first account link are ignored.
      return;
    }
    // The link is copied into the callback because the question is worded only once the page has
    // reported its language.
    app.shell.page_language([&app, link = *link, start](std::string language) {
      const AccountLinkQuestion question = account_link_question(link, language);
      app.shell.ask_question(question.text, question.accept, question.cancel,
                             [start](bool connect) {
                               // Only Accept runs start; Cancel lets the closure go unused.
                               if (connect) start();
                             });
    });
    return;
  }
}

void connect_from_deep_link(App& app, std::string key, std::optional<std::string> email) {
  // Without an account service nothing is emitted.
  if (!app.account) return;
  Json payload = Json::object();
  auto connected = connect_account(*app.account, key, email);
  if (connected) {
    payload["error"] = nullptr;
    payload["status"] = std::move(*connected);
  } else {
    payload["error"] = connected.error();
    payload["status"] = app.account->state();
  }
  app.shell.emit_to_main("account-changed", payload);
}

}  // namespace gd
