// SPDX-License-Identifier: MIT
// Text and its modes: character styles and sizes, code tables, alignment, tabs, margins and
// print area, line spacing and feeds.
#include <algorithm>
#include <cstring>

#include "charset.h"
#include "escpos_common.h"
#include "escpos_interpreter.h"

namespace zev::sim {

using namespace escpos;

namespace {

// ESC D takes up to 32 tab positions; the default ones are every 8 characters.
constexpr size_t kMaxTabs = 32;

std::string on_off(bool on) { return on ? " on" : " off"; }

}  // namespace

void Interpreter::layout_changed() {
  if (paper_) paper_->set_layout(layout_);
}

void Interpreter::horizontal_tab() {
  // The positions count characters of the font and size in force, spacing included.
  const int cell = ((style_.font_b ? 9 : 12) + style_.spacing) * std::clamp(style_.width_mul, 1, 8);
  std::vector<int> stops;
  for (int column : tabs_) stops.push_back(column * cell);
  if (drawing()) paper_->tab(stops, style_);
}

size_t Interpreter::text_control(const uint8_t* in, size_t) {
  switch (in[0]) {
    case 0x09:
      end_run();
      horizontal_tab();
      log("HT");
      return 1;
    case 0x0D:
      end_run();
      log("CR");
      return 1;
    case 0x0C:
      end_run();
      if (drawing()) paper_->form_feed(align_);
      log("FF");
      host_.request(DeviceRequest::kFormFeed, 0);
      return 1;
    default:
      return kNotMine;
  }
}

size_t Interpreter::text_esc(const uint8_t* in, size_t n) {
  const uint8_t c = in[1];
  // The commands of one parameter byte are read after these.
  const bool one_parameter = c != 0 && std::strchr("!E-tRadJ3 GV{4M", c) != nullptr;
  if (!one_parameter) {
    switch (c) {
      case '2':
        end_run();
        layout_.line_spacing = -1;
        layout_changed();
        log("ESC 2 default line spacing");
        return 2;
      case 'D': {
        const size_t looked = std::min(n - 2, kMaxTabs + 1);
        const auto* nul = static_cast<const uint8_t*>(std::memchr(in + 2, 0, looked));
        if (nul == nullptr && looked <= kMaxTabs) return 0;
        end_run();
        if (nul == nullptr) {
          log("ESC D more than " + std::to_string(kMaxTabs) + " tab positions: skipped");
          return 2 + kMaxTabs;
        }
        // Positions must ascend; the first that does not ends the list, as on the printer.
        tabs_.clear();
        for (const uint8_t* p = in + 2; p < nul; ++p)
          if (tabs_.empty() || *p > tabs_.back())
            tabs_.push_back(*p);
          else
            break;
        std::string line = "ESC D " + std::to_string(tabs_.size()) + " tab positions";
        for (size_t i = 0; i < tabs_.size(); ++i)
          line += (i ? "," : " ") + std::to_string(tabs_[i]);
        log(line);
        return static_cast<size_t>(nul - in) + 1;
      }
      case '&': {
        // ESC & y c1 c2, then for each character c1..c2 its width x and y * x bytes of dots.
        if (n < 5) return 0;
        const size_t y = in[2];
        size_t at = 5;
        for (int ch = in[3]; ch <= in[4]; ++ch) {
          if (at >= n) return 0;
          at += 1 + y * in[at];
        }
        if (at > n) return 0;
        end_run();
        log("ESC & " + std::to_string(in[4] >= in[3] ? in[4] - in[3] + 1 : 0) +
            " user-defined characters (" + std::to_string(at) + " bytes, not drawn)");
        return at;
      }
      case '%':
        return logged("ESC", in, n, 1, "user-defined characters (not drawn)");
      case '?':
        return logged("ESC", in, n, 1, "cancel user-defined character");
      case 'r':
        return logged("ESC", in, n, 1, "print colour (one colour drawn)");
      case '$': {
        if (n < 4) return 0;
        end_run();
        const int at = static_cast<int>(le16(in + 2));
        if (drawing()) paper_->tab({at}, style_);
        log("ESC $ " + std::to_string(at) + " absolute position");
        return 4;
      }
      case '\\':
        return logged("ESC", in, n, 2, "relative position (not drawn)");
      case 'T':
        return logged("ESC", in, n, 1, "page mode print direction (page mode not supported)");
      case 'W':
        return logged("ESC", in, n, 8, "page mode print area (page mode not supported)");
      case 'L':
        return logged("ESC", in, n, 0, "page mode (not supported, standard mode kept)");
      case 'S':
        return logged("ESC", in, n, 0, "standard mode");
      default:
        return kNotMine;
    }
  }
  if (n < 3) return 0;
  const uint8_t v = in[2];
  switch (c) {
    case '!': {
      end_run();
      style_.font_b = v & 0x01;
      style_.emphasized = v & 0x08;
      style_.height_mul = v & 0x10 ? 2 : 1;
      style_.width_mul = v & 0x20 ? 2 : 1;
      style_.underline = v & 0x80 ? 1 : 0;
      std::string line = "ESC ! " + hex2(v) + (style_.font_b ? " font B" : " font A");
      if (style_.emphasized) line += ", emphasized";
      if (v & 0x10) line += ", double height";
      if (v & 0x20) line += ", double width";
      if (style_.underline) line += ", underline";
      log(line);
      return 3;
    }
    case 'E':
    case 'G':
      // Double strike looks like emphasis on a thermal printer; only bit 0 counts for both.
      end_run();
      style_.emphasized = v & 1;
      log(std::string("ESC ") + static_cast<char>(c) + " " + std::to_string(v) +
          (c == 'E' ? " emphasized" : " double strike") + on_off(style_.emphasized));
      return 3;
    case '-': {
      end_run();
      const int u = small_arg(v);
      if (u > 2) {
        log("ESC - " + std::to_string(v) + " (not an underline mode, ignored)");
        return 3;
      }
      style_.underline = u;
      log("ESC - " + std::to_string(v) + " underline " +
          (u ? std::to_string(u) + " dot" : std::string("off")));
      return 3;
    }
    case '4':
      end_run();
      style_.italic = v & 1;
      log("ESC 4 " + std::to_string(v) + " italic" + on_off(style_.italic));
      return 3;
    case '{':
      end_run();
      style_.upside_down = v & 1;
      log("ESC { " + std::to_string(v) + " upside down" + on_off(style_.upside_down));
      return 3;
    case 'V': {
      end_run();
      const int r = small_arg(v);
      if (r > 2) {
        log("ESC V " + std::to_string(v) + " (not a rotation, ignored)");
        return 3;
      }
      style_.rotated = r != 0;
      log("ESC V " + std::to_string(v) + " rotation 90 degrees" + on_off(style_.rotated));
      return 3;
    }
    case ' ':
      end_run();
      style_.spacing = v;
      log("ESC SP " + std::to_string(v) + " character spacing");
      return 3;
    case 'M': {
      const int f = small_arg(v);
      if (f > 1) return kNotMine;  // the card reader's ESC M commands
      end_run();
      style_.font_b = f == 1;
      log("ESC M " + std::to_string(v) + (style_.font_b ? " font B" : " font A"));
      return 3;
    }
    case 't': {
      end_run();
      code_table_ = v;
      const std::string name = code_table_name(code_table_);
      log("ESC t " + std::to_string(v) + " " +
          (name.empty() ? "(unknown code table, PC437 used)" : name));
      return 3;
    }
    case 'R': {
      end_run();
      const std::string name = international_set_name(v);
      intl_ = name.empty() ? 0 : v;
      log("ESC R " + std::to_string(v) + " " + (name.empty() ? "(unknown set, USA used)" : name));
      return 3;
    }
    case 'a': {
      end_run();
      const int a = small_arg(v);
      if (a <= 2) {
        align_ = static_cast<Align>(a);
        log("ESC a " + std::to_string(v) + " " + align_word(align_));
      } else {
        log("ESC a " + std::to_string(v) + " (not an alignment, ignored)");
      }
      return 3;
    }
    case 'd': {
      end_run();
      const int spacing = layout_.line_spacing < 0 ? 30 : layout_.line_spacing;
      if (drawing()) paper_->feed_dots(v * spacing, align_);
      log("ESC d " + std::to_string(v) + " feed " + std::to_string(v) + " lines");
      return 3;
    }
    case 'J':
      end_run();
      if (drawing()) paper_->feed_dots(v, align_);
      log("ESC J " + std::to_string(v) + " feed " + std::to_string(v) + " dots");
      return 3;
    case '3':
      end_run();
      layout_.line_spacing = v;
      layout_changed();
      log("ESC 3 " + std::to_string(v) + " line spacing");
      return 3;
    default:
      return kNotMine;
  }
}

size_t Interpreter::text_gs(const uint8_t* in, size_t n) {
  const uint8_t c = in[1];
  const uint8_t v = in[2];
  switch (c) {
    case '!':
      end_run();
      style_.width_mul = ((v >> 4) & 0x07) + 1;
      style_.height_mul = (v & 0x07) + 1;
      log("GS ! " + hex2(v) + " width " + std::to_string(style_.width_mul) + ", height " +
          std::to_string(style_.height_mul));
      return 3;
    case 'B':
      end_run();
      style_.reverse = v & 1;
      log("GS B " + std::to_string(v) + (style_.reverse ? " reverse on" : " reverse off"));
      return 3;
    case 'L':
    case 'W': {
      // In dots: the motion unit of a 203 dpi printer is one dot.
      if (n < 4) return 0;
      end_run();
      const int dots = static_cast<int>(le16(in + 2));
      if (c == 'L') {
        layout_.left_margin = dots;
        log("GS L " + std::to_string(dots) + " left margin");
      } else {
        layout_.print_width = dots;
        log("GS W " + std::to_string(dots) + " print area width");
      }
      layout_changed();
      return 4;
    }
    case 'b':
      return logged("GS", in, n, 1, "font smoothing");
    case 'P':
      return logged("GS", in, n, 2, "motion units (dots kept)");
    case '$':
      return logged("GS", in, n, 2, "vertical position (page mode not supported)");
    default:
      return kNotMine;
  }
}

size_t Interpreter::text_fs(const uint8_t* in, size_t n) {
  const uint8_t c = in[1];
  size_t len;
  switch (c) {
    case '&':
    case '.':
      len = 2;
      break;
    case '!':
    case '-':
    case 'C':
      len = 3;
      break;
    case 'S':
      len = 4;
      break;
    default:
      return kNotMine;
  }
  if (n < len) return 0;
  end_run();
  log(std::string("FS ") + static_cast<char>(c) +
      (len > 2 ? " " + hex_bytes(in + 2, len - 2) : "") + " (Kanji mode, ignored)");
  return len;
}

}  // namespace zev::sim
