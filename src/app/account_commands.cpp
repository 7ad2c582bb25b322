/*
 * Thin adapters between the command dispatcher and the account and partner functions. Each reads
 * its named arguments from the call's Args and returns the first argument error unchanged as the
 * whole answer. Otherwise it passes the values on. Calls that only succeed or fail go through
 * from_status, which answers null on success. Sign-out and start-too check no outcome and always
 * answer null.
 */
#include "app/account_commands.hpp"

#include "account/partner.hpp"
#include "account/sign_in.hpp"

namespace quellmark {

Answer cmd_account_view(App& app, const Args&) {
  return account_view(app);
}

// A missing or mistyped "email" stops here with the reader's error sentence, so no code is
// requested.
Answer cmd_account_send_code(App& app, const Args& args) {
  auto email = args.string("email");
  if (!email) return std::move(email).take_error();
  return from_status(account_send_code(app, *email));
}

Answer cmd_account_verify(App& app, const Args& args) {
  auto code = args.string("code");
  if (!code) return std::move(code).take_error();
  return from_status(account_verify(app, *code));
}

Answer cmd_account_sign_out(App& app, const Args&) {
  account_sign_out(app);
  return PageJson(nullptr);
}

// Both keys are read before any call, so a missing "username" sends nothing even when "name" was
// fine.
Answer cmd_account_set_profile(App& app, const Args& args) {
  auto name = args.string("name");
  if (!name) return std::move(name).take_error();
  auto username = args.string("username");
  if (!username) return std::move(username).take_error();
  return from_status(account_set_profile(app, *name, *username));
}

Answer cmd_partner_find(App& app, const Args& args) {
  auto username = args.string("username");
  if (!username) return std::move(username).take_error();
  return partner_find(app, *username);
}

// Unlike the other partner commands, a successful request answers with the value partner_request
// returns rather than null.
Answer cmd_partner_request(App& app, const Args& args) {
  auto username = args.string("username");
  if (!username) return std::move(username).take_error();
  auto status = partner_request(app, *username);
  if (!status) return std::move(status).take_error();
  return PageJson(*status);
}

Answer cmd_partner_cancel(App& app, const Args&) {
  return from_status(partner_cancel(app));
}

Answer cmd_partner_respond(App& app, const Args& args) {
  auto id = args.string("id");
  if (!id) return std::move(id).take_error();
  auto accept = args.boolean("accept");
  if (!accept) return std::move(accept).take_error();
  return from_status(partner_respond(app, *id, *accept));
}

Answer cmd_partner_leave(App& app, const Args&) {
  return from_status(partner_leave(app));
}

Answer cmd_partner_nudge(App& app, const Args&) {
  return from_status(partner_nudge(app));
}

Answer cmd_partner_set_share(App& app, const Args& args) {
  auto share = args.string("share");
  if (!share) return std::move(share).take_error();
  return from_status(partner_set_share(app, *share));
}

// An absent "mode" key is no error here: optional_mode reads it as no mode, and std::nullopt is
// passed on.
Answer cmd_partner_start_too(App& app, const Args& args) {
  auto mode = args.optional_mode("mode");
  if (!mode) return std::move(mode).take_error();
  partner_start_too(app, *mode);
  return PageJson(nullptr);
}

}  // namespace quellmark
