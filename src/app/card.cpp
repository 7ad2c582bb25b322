/*
 * Turns a Card variant into the compact JSON the card window reads, and shows that window.
 * card_json writes the kind tag from kKinds, indexed by the variant's alternative, then lets the
 * Fields visitor append that alternative's fields in a fixed order. present_card sends the result
 * as a "card" event before it centres, shows and focuses the window, so the page has its content
 * when the window appears. Both window functions return quietly when the shell has no "card"
 * window.
 */
#include "app/card.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/json.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

using json::write_field;

// One overload per Card alternative, chosen by std::visit. A new alternative without an overload
// fails to compile. Each overload writes into the object card_json already opened.
struct Fields {
  json::Writer& w;
  void operator()(const cards::Distraction& c) {
    write_field(w, "label", c.label);
    write_field(w, "host", c.host);
    write_field(w, "minutes", c.minutes);
    write_field(w, "total_minutes", c.total_minutes);
    write_field(w, "tone", c.tone);
  }
  void operator()(const cards::Start& c) {
    write_field(w, "project", c.project);
    write_field(w, "mode", c.mode);
    write_field(w, "done_minutes", c.done_minutes);
    write_field(w, "target_minutes", c.target_minutes);
  }
  void operator()(const cards::Target& c) {
    write_field(w, "project", c.project);
    write_field(w, "minutes", c.minutes);
  }
  void operator()(const cards::Allow& c) { write_field(w, "project", c.project); }
  void operator()(const cards::Block& c) {
    write_field(w, "id", c.id);
    write_field(w, "name", c.name);
    write_field(w, "block_kind", c.block_kind);
    write_field(w, "minutes", c.minutes);
    write_field(w, "left", c.left);
  }
  void operator()(const cards::BlockEnd& c) {
    write_field(w, "name", c.name);
    write_field(w, "minutes", c.minutes);
  }
  void operator()(const cards::Nudge& c) {
    write_field(w, "name", c.name);
    write_field(w, "mode", c.mode);
    write_field(w, "started", c.started);
  }
  void operator()(const cards::Request& c) {
    write_field(w, "id", c.id);
    write_field(w, "name", c.name);
    write_field(w, "username", c.username);
  }
  void operator()(const cards::End& c) {
    write_field(w, "project", c.project);
    write_field(w, "minutes", c.minutes);
    write_field(w, "target_minutes", c.target_minutes);
    write_field(w, "note", c.note);
  }
};

// Tags in the order of Card's alternatives, because card_kind indexes this array by variant index.
// Reordering either list mislabels cards, and the static_assert below only catches a count
// mismatch.
constexpr const char* kKinds[] = {"distraction", "start", "target",  "allow", "block",
                                  "blockend",    "nudge", "request", "end"};
static_assert(std::size(kKinds) == std::variant_size_v<Card>);

}  // namespace

const char* card_kind(const Card& card) {
  return kKinds[card.index()];
}

std::string card_json(const Card& card) {
  // The writer replaces bad UTF-8 in names and notes from the user or the back-end.
  json::Writer w;
  w.begin_object();
  write_field(w, "kind", card_kind(card));
  // The kind is already written, and the visitor appends into the same open object, so the page
  // always sees kind before the fields.
  std::visit(Fields{w}, card);
  w.end_object();
  return w.take();
}

void present_card(App& app, const Card& card) {
  Shell& shell = app.shell;
  if (!shell.has_window("card")) return;
  // The text from the project's writer is parsed back into PageJson, because the shell's event
  // call takes PageJson.
  shell.emit_to("card", "card", PageJson::parse(card_json(card)));
  shell.centre("card");
  shell.show("card");
  shell.focus("card");
}

void hide_card_window(App& app) {
  if (app.shell.has_window("card")) app.shell.hide("card");
}

}  // namespace quellmark
