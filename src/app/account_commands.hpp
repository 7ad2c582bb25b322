// The dispatcher's bodies of the account and partner commands: each reads its arguments and
// hands them to the account side.
#pragma once

#include "app/commands.hpp"

namespace quellmark {

Answer cmd_account_view(App& app, const Args& args);
Answer cmd_account_send_code(App& app, const Args& args);
Answer cmd_account_verify(App& app, const Args& args);
Answer cmd_account_sign_out(App& app, const Args& args);
Answer cmd_account_set_profile(App& app, const Args& args);
Answer cmd_partner_find(App& app, const Args& args);
Answer cmd_partner_request(App& app, const Args& args);
Answer cmd_partner_cancel(App& app, const Args& args);
Answer cmd_partner_respond(App& app, const Args& args);
Answer cmd_partner_leave(App& app, const Args& args);
Answer cmd_partner_nudge(App& app, const Args& args);
Answer cmd_partner_set_share(App& app, const Args& args);
Answer cmd_partner_start_too(App& app, const Args& args);

}  // namespace quellmark
