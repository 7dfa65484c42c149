// Account links reaching the application: the question before an unasked-for link connects,
// and the connection task that tells the page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace gd {

// Walks the URLs in order; for the first account link, shows the window "main" and starts the
// account connection as a task, then stops. Any program can open an account link, so unless
// the link answers this run's sign-in page (account_open_connect within the last ten
// minutes), the user is asked first; Cancel changes nothing. A key that is not in the vendor
// key form is not asked about: its connection fails without changing anything. Returns at
// once; reports nothing.
void handle_deep_links(App& app, const std::vector<std::string>& urls);

// The connection task of an account link: connects the account and emits "account-changed"
// {error, status} to the page.
void connect_from_deep_link(App& app, std::string key, std::optional<std::string> email);

}  // namespace gd
