// SPDX-License-Identifier: MIT
// Text and its modes: character styles, fonts and sizes, user-defined characters, code tables,
// alignment, tabs, margins and print area, line spacing and feeds, positions and page mode.
#include <algorithm>
#include <cstring>

#include "charset.h"
#include "escpos_common.h"
#include "escpos_interpreter.h"

namespace zev::sim {

using namespace escpos;

namespace {

std::string on_off(bool on) { return on ? " on" : " off"; }

const char* font_name(Font f) {
  return f == Font::kA ? " font A" : f == Font::kB ? " font B" : " font C";
}

int16_t signed16(const uint8_t* p) { return static_cast<int16_t>(le16(p)); }

}  // namespace

void Interpreter::layout_changed() {
  if (paper_) paper_->set_layout(layout_);
}

void Interpreter::note_content() {
  if (line_started_) return;
  line_started_ = true;
  line_align_ = align_;
}

void Interpreter::print_pending_line() {
  // What follows is placed with the alignment in force now; the line before it keeps its own.
  if (line_started_ && line_align_ != align_ && printing_line()) paper_->form_feed(line_align_);
  line_started_ = false;
}

void Interpreter::horizontal_tab() {
  // The positions count characters of the font and size in force, spacing included.
  const int cell =
      (font_cell_width(style_.font) + style_.spacing) * std::clamp(style_.width_mul, 1, 8);
  std::vector<int> stops;
  for (int column : tabs_) stops.push_back(column * cell);
  note_content();
  if (drawing()) {
    paper_->tab(stops, style_);
    line_on_paper_ = true;
  }
}

void Interpreter::on_tab(const Command&) {
  horizontal_tab();
  log("HT");
}

void Interpreter::on_carriage_return(const Command&) { log("CR"); }

void Interpreter::on_form_feed(const Command&) {
  if (page_mode_) {
    log("FF print the page, standard mode");
    if (printing_item()) paper_->print_page(false);
    page_mode_ = false;
  } else {
    log("FF");
    if (printing_line()) paper_->form_feed(line_align());
  }
  line_started_ = false;
  host_.request(DeviceRequest::kFormFeed, 0);
}

void Interpreter::on_print_page(const Command&) {
  if (!page_mode_) {
    log("ESC FF (standard mode: ignored)");
    return;
  }
  log("ESC FF print the page");
  if (printing_item()) paper_->print_page(true);
  line_started_ = false;
  host_.request(DeviceRequest::kFormFeed, 0);
}

void Interpreter::on_cancel(const Command&) {
  if (!page_mode_) {
    log("CAN (standard mode: ignored)");
    return;
  }
  log("CAN page cleared");
  line_started_ = false;
  if (paper_) paper_->clear_page();
}

void Interpreter::on_page_mode(const Command&) {
  if (page_mode_) {
    log("ESC L page mode (already)");
    return;
  }
  // The line being filled prints in standard mode first.
  if (line_started_ && printing_line()) paper_->form_feed(line_align());
  line_started_ = false;
  page_mode_ = true;
  log("ESC L page mode");
  if (paper_) paper_->begin_page(page_area_, static_cast<PageDirection>(page_direction_));
}

void Interpreter::on_standard_mode(const Command&) {
  if (!page_mode_) {
    log("ESC S standard mode");
    return;
  }
  log("ESC S standard mode (the page is dropped unprinted)");
  page_mode_ = false;
  line_started_ = false;
  if (paper_) paper_->drop_page();
}

void Interpreter::on_page_direction(const Command& c) {
  const int d = small_arg(c.param(0));
  if (d > 3) {
    log("ESC T " + std::to_string(c.param(0)) + " (not a direction, ignored)");
    return;
  }
  static const char* words[] = {"left to right", "bottom to top", "right to left", "top to bottom"};
  page_direction_ = d;
  log("ESC T " + std::to_string(c.param(0)) + " page mode direction " + words[d]);
  if (page_mode_ && paper_) paper_->begin_page(page_area_, static_cast<PageDirection>(d));
}

void Interpreter::on_page_area(const Command& c) {
  const uint8_t* p = c.params();
  PageArea area{static_cast<int>(le16(p)), static_cast<int>(le16(p + 2)),
                static_cast<int>(le16(p + 4)), static_cast<int>(le16(p + 6))};
  if (area.width == 0 || area.height == 0) {
    log("ESC W " + hex_bytes(p, 8) + " (an empty page mode area, ignored)");
    return;
  }
  page_area_ = area;
  log("ESC W page mode area " + std::to_string(area.width) + " x " + std::to_string(area.height) +
      " at " + std::to_string(area.x) + ", " + std::to_string(area.y));
  if (page_mode_ && paper_)
    paper_->begin_page(page_area_, static_cast<PageDirection>(page_direction_));
}

void Interpreter::on_absolute_position(const Command& c) {
  const int at = static_cast<int>(le16(c.params()));
  log("ESC $ " + std::to_string(at) + " absolute position");
  note_content();
  if (drawing()) paper_->move(Axis::kHorizontal, at, false);
}

void Interpreter::on_relative_position(const Command& c) {
  const int by = signed16(c.params());
  log("ESC \\ " + std::to_string(by) + " relative position");
  note_content();
  if (drawing()) paper_->move(Axis::kHorizontal, by, true);
}

void Interpreter::on_vertical_position(const Command& c) {
  const bool relative = c.entry->intro[1] == '\\';
  const int v = relative ? signed16(c.params()) : static_cast<int>(le16(c.params()));
  const std::string head = std::string(c.entry->name) + " " + std::to_string(v);
  if (!page_mode_) {
    log(head + " vertical position (standard mode: ignored)");
    return;
  }
  log(head + (relative ? " relative" : " absolute") + " vertical position");
  if (drawing()) paper_->move(Axis::kVertical, v, relative);
}

void Interpreter::on_spacing(const Command& c) {
  style_.spacing = c.param(0);
  log("ESC SP " + std::to_string(c.param(0)) + " character spacing");
}

void Interpreter::on_print_mode(const Command& c) {
  const uint8_t v = c.param(0);
  style_.font = v & 0x01 ? Font::kB : Font::kA;
  style_.emphasized = v & 0x08;
  style_.height_mul = v & 0x10 ? 2 : 1;
  style_.width_mul = v & 0x20 ? 2 : 1;
  style_.underline = v & 0x80 ? 1 : 0;
  std::string line = "ESC ! " + hex2(v) + font_name(style_.font);
  if (style_.emphasized) line += ", emphasized";
  if (v & 0x10) line += ", double height";
  if (v & 0x20) line += ", double width";
  if (style_.underline) line += ", underline";
  log(line);
}

void Interpreter::on_emphasis(const Command& c) {
  // Double strike looks like emphasis on a thermal printer; only bit 0 counts for both.
  const uint8_t v = c.param(0);
  style_.emphasized = v & 1;
  log(std::string(c.entry->name) + " " + std::to_string(v) +
      (c.entry->intro[1] == 'E' ? " emphasized" : " double strike") + on_off(style_.emphasized));
}

void Interpreter::on_underline(const Command& c) {
  const uint8_t v = c.param(0);
  const int u = small_arg(v);
  if (u > 2) {
    log("ESC - " + std::to_string(v) + " (not an underline mode, ignored)");
    return;
  }
  style_.underline = u;
  log("ESC - " + std::to_string(v) + " underline " +
      (u ? std::to_string(u) + " dot" : std::string("off")));
}

void Interpreter::on_italic(const Command& c) {
  // ESC 4 alone or with 1 turns italic on, with 0 off; ESC 5 turns it off.
  const bool on = c.entry->intro[1] == '4' && (c.param_count() == 0 || c.param(0) == 1);
  style_.italic = on;
  log(std::string(c.entry->name) +
      (c.param_count() ? " " + std::to_string(c.param(0)) : std::string()) + " italic" +
      on_off(on));
}

void Interpreter::on_upside_down(const Command& c) {
  style_.upside_down = c.param(0) & 1;
  log("ESC { " + std::to_string(c.param(0)) + " upside down" + on_off(style_.upside_down));
}

void Interpreter::on_rotation(const Command& c) {
  const int r = small_arg(c.param(0));
  if (r > 2) {
    log("ESC V " + std::to_string(c.param(0)) + " (not a rotation, ignored)");
    return;
  }
  style_.rotated = r != 0;
  log("ESC V " + std::to_string(c.param(0)) + " rotation 90 degrees" + on_off(style_.rotated));
}

void Interpreter::on_font(const Command& c) {
  const int f = small_arg(c.param(0));
  if (f > 2) {
    log("ESC M " + hex2(c.param(0)) + " (not a font, ignored)");
    return;
  }
  style_.font = static_cast<Font>(f);
  log("ESC M " + std::to_string(c.param(0)) + font_name(style_.font));
}

void Interpreter::on_code_table(const Command& c) {
  const uint8_t v = c.param(0);
  code_table_ = v;
  const std::string name = code_table_name(code_table_);
  std::string what = name.empty() ? "(unknown code table, PC437 used)" : name;
  if (!name.empty() && !code_table_drawn(code_table_))
    what += " (no code page at hand: its characters 80 to FF are not drawn)";
  log("ESC t " + std::to_string(v) + " " + what);
}

void Interpreter::on_international_set(const Command& c) {
  const uint8_t v = c.param(0);
  const std::string name = international_set_name(v);
  intl_ = name.empty() ? 0 : v;
  log("ESC R " + std::to_string(v) + " " + (name.empty() ? "(unknown set, USA used)" : name));
}

void Interpreter::on_align(const Command& c) {
  const uint8_t v = c.param(0);
  const int a = small_arg(v);
  if (a > 2) {
    log("ESC a " + std::to_string(v) + " (not an alignment, ignored)");
    return;
  }
  align_ = static_cast<Align>(a);
  log("ESC a " + std::to_string(v) + " " + align_word(align_));
}

void Interpreter::on_line_spacing(const Command& c) {
  if (c.param_count() == 0) {
    layout_.line_spacing = -1;
    log("ESC 2 default line spacing");
  } else {
    layout_.line_spacing = c.param(0);
    log("ESC 3 " + std::to_string(c.param(0)) + " line spacing");
  }
  layout_changed();
}

void Interpreter::on_feed(const Command& c) {
  // ESC J and ESC K in dots, ESC d and ESC e in lines of the line spacing in force; ESC K and
  // ESC e feed back.
  const uint8_t v = c.param(0);
  const char letter = c.entry->intro[1];
  const bool lines = letter == 'd' || letter == 'e';
  const bool back = letter == 'K' || letter == 'e';
  const int spacing = layout_.line_spacing < 0 ? 30 : layout_.line_spacing;
  const int dots = lines ? v * spacing : v;
  log(std::string(c.entry->name) + " " + std::to_string(v) + (back ? " feed back " : " feed ") +
      std::to_string(v) + (lines ? " lines" : " dots"));
  const Align align = line_align();
  if (printing_line()) {
    if (back)
      paper_->feed_back(dots, align);
    else
      paper_->feed_dots(dots, align);
  }
  line_started_ = false;
}

void Interpreter::on_size(const Command& c) {
  const uint8_t v = c.param(0);
  style_.width_mul = ((v >> 4) & 0x07) + 1;
  style_.height_mul = (v & 0x07) + 1;
  log("GS ! " + hex2(v) + " width " + std::to_string(style_.width_mul) + ", height " +
      std::to_string(style_.height_mul));
}

void Interpreter::on_reverse(const Command& c) {
  style_.reverse = c.param(0) & 1;
  log("GS B " + std::to_string(c.param(0)) + (style_.reverse ? " reverse on" : " reverse off"));
}

void Interpreter::on_margin(const Command& c) {
  // In dots: the motion unit of a 203 dpi printer is one dot.
  const int dots = static_cast<int>(le16(c.params()));
  if (c.entry->intro[1] == 'L') {
    layout_.left_margin = dots;
    log("GS L " + std::to_string(dots) + " left margin");
  } else {
    layout_.print_width = dots;
    log("GS W " + std::to_string(dots) + " print area width");
  }
  layout_changed();
}

void Interpreter::on_line_start(const Command& c) {
  const int n = small_arg(c.param(0));
  if (n > 1) {
    log("GS T " + std::to_string(c.param(0)) + " (not 0 or 1, ignored)");
    return;
  }
  if (n == 0) {
    log("GS T " + std::to_string(c.param(0)) + " the line is dropped");
    if (paper_) paper_->discard_line();
  } else {
    log("GS T " + std::to_string(c.param(0)) + " the line is printed");
    if (line_started_ && printing_line()) paper_->form_feed(line_align());
  }
  line_started_ = false;
}

void Interpreter::on_tabs(const Command& c) {
  tabs_.clear();
  for (size_t i = 0; i < c.param_count() && c.param(i) != 0; ++i) tabs_.push_back(c.param(i));
  std::string line = "ESC D " + std::to_string(tabs_.size()) + " tab positions";
  for (size_t i = 0; i < tabs_.size(); ++i) line += (i ? "," : " ") + std::to_string(tabs_[i]);
  log(line);
}

void Interpreter::on_user_set(const Command& c) {
  user_set_ = c.param(0) & 1;
  log("ESC % " + std::to_string(c.param(0)) + " user-defined characters" + on_off(user_set_));
}

void Interpreter::on_define_characters(const Command& c) {
  const uint8_t* p = c.params();
  if (c.param_count() == 3 &&
      !(p[0] >= 1 && p[0] <= 3 && p[1] >= 32 && p[1] <= p[2] && p[2] <= 126)) {
    log("ESC & " + hex_bytes(p, 3) + " (not a definition: y 1 to 3, codes 32 to 126, ignored)");
    return;
  }
  // Each character: its width x, then x columns of y bytes, the top dot in bit 7 of the first.
  const int y = p[0];
  const int cell = font_cell_width(style_.font);
  size_t at = 3;
  for (int ch = p[1]; ch <= p[2]; ++ch) {
    const int x = p[at++];
    const int rows = std::min(8 * y, font_cell_height(style_.font));
    Bitmap glyph{cell, rows, std::vector<uint8_t>(static_cast<size_t>(cell) * rows, 0)};
    for (int col = 0; col < x; ++col)
      for (int row = 0; row < rows; ++row)
        if (col < cell && (p[at + static_cast<size_t>(col) * y + row / 8] >> (7 - row % 8)) & 1)
          glyph.dots[static_cast<size_t>(row) * cell + col] = 1;
    at += static_cast<size_t>(x) * y;
    const int key = static_cast<int>(style_.font) << 8 | ch;
    if (paper_) paper_->define_character(kUserCharacterBase + static_cast<char32_t>(key), glyph);
    user_characters_[key] = std::move(glyph);
  }
  log("ESC & " + std::to_string(p[2] - p[1] + 1) + " user-defined characters" +
      font_name(style_.font) + " (" + std::to_string(c.size) + " bytes)");
}

void Interpreter::on_cancel_character(const Command& c) {
  for (int font = 0; font < 3; ++font) user_characters_.erase(font << 8 | c.param(0));
  log("ESC ? " + std::to_string(c.param(0)) + " user-defined character cancelled");
}

void Interpreter::on_kanji(const Command& c) { log_command(c, "(Kanji mode, ignored)"); }

}  // namespace zev::sim
