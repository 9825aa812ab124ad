// SPDX-License-Identifier: MIT
// Barcodes and two-dimensional symbols: the linear barcode settings and GS k, and the symbol
// memory and settings of GS ( k for PDF417, QR Code, MaxiCode and GS1 DataBar.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "escpos_common.h"
#include "escpos_interpreter.h"

namespace zev::sim {

using namespace escpos;

namespace {

const char* symbology_name(LinearSymbology s) {
  switch (s) {
    case LinearSymbology::kUpcA:
      return "UPC-A";
    case LinearSymbology::kUpcE:
      return "UPC-E";
    case LinearSymbology::kEan13:
      return "EAN13";
    case LinearSymbology::kEan8:
      return "EAN8";
    case LinearSymbology::kCode39:
      return "CODE39";
    case LinearSymbology::kItf:
      return "ITF";
    case LinearSymbology::kCodabar:
      return "CODABAR";
    case LinearSymbology::kCode93:
      return "CODE93";
    case LinearSymbology::kCode128:
      return "CODE128";
  }
  return "?";
}

const char* symbol_family(int cn) {
  static const char* names[] = {"PDF417", "QR", "MaxiCode", "DataBar"};
  return cn >= 0x30 && cn <= 0x33 ? names[cn - 0x30] : nullptr;
}

}  // namespace

void Interpreter::on_barcode_setting(const Command& c) {
  const uint8_t v = c.param(0);
  switch (c.entry->intro[1]) {
    case 'H': {
      static const char* words[] = {"none", "above", "below", "above and below"};
      const int p = small_arg(v);
      barcode_.hri = p <= 3 ? static_cast<HriPosition>(p) : HriPosition::kNone;
      log("GS H " + std::to_string(v) + " HRI " + words[static_cast<int>(barcode_.hri)]);
      return;
    }
    case 'f':
      barcode_.hri_font_b = small_arg(v) == 1;
      log("GS f " + std::to_string(v) + (barcode_.hri_font_b ? " HRI font B" : " HRI font A"));
      return;
    case 'h':
      barcode_.height = v;
      log("GS h " + std::to_string(v) + " bar height");
      return;
    default:
      barcode_.module_width = v;
      log("GS w " + std::to_string(v) + " module width");
      return;
  }
}

void Interpreter::on_barcode(const Command& c) {
  const uint8_t m = c.param(0);
  static const LinearSymbology first_form[] = {LinearSymbology::kUpcA,   LinearSymbology::kUpcE,
                                               LinearSymbology::kEan13,  LinearSymbology::kEan8,
                                               LinearSymbology::kCode39, LinearSymbology::kItf,
                                               LinearSymbology::kCodabar};
  std::string data;
  LinearSymbology symbology;
  const char* p = reinterpret_cast<const char*>(c.params());
  if (m <= 6) {
    if (!c.whole()) {
      // Too long for any barcode: its bytes up to its end are dropped, not printed.
      log("GS k " + std::to_string(m) + " data longer than " +
          std::to_string(kMaxBarcodeTextBytes) + " bytes: skipped to its end");
      return;
    }
    size_t len = c.param_count() - 1;
    const bool nul = len > 0 && p[len] == '\0';
    if (nul) --len;
    data.assign(p + 1, len);
    symbology = first_form[m];
    if (!nul) {
      log("GS k " + std::string(symbology_name(symbology)) + " " + quoted(data) +
          " (ended by a byte it cannot hold)");
    } else {
      log("GS k " + std::string(symbology_name(symbology)) + " " + quoted(data));
    }
  } else if (m >= 65 && m <= 73) {
    data.assign(p + 2, c.param(1));
    symbology = static_cast<LinearSymbology>(m - 65);
    log("GS k " + std::string(symbology_name(symbology)) + " n=" + std::to_string(data.size()) +
        " " + quoted(data));
  } else {
    log("GS k " + std::to_string(m) + " (not a symbology, ignored)");
    return;
  }
  print_pending_line();
  if (!printing_item()) return;
  LinearBarcode code = barcode_;
  code.symbology = symbology;
  code.data = data;
  paper_->barcode(code, align_);
}

void Interpreter::print_symbol(const Symbol2D& s) {
  print_pending_line();
  if (printing_item()) paper_->symbol(s, align_);
}

void Interpreter::on_old_symbol_type(const Command& c) {
  const int t = small_arg(c.param(0));
  static const char* names[] = {"PDF417", "DataMatrix", "QR Code"};
  if (t > 2) {
    log("GS Z " + std::to_string(c.param(0)) + " (not a symbol type, ignored)");
    return;
  }
  old_symbol_type_ = t;
  log("GS Z " + std::to_string(c.param(0)) + " ESC Z prints " + names[t]);
}

void Interpreter::on_old_symbol(const Command& c) {
  // ESC Z m n k dL dH data. QR Code: m the version (0 automatic), n the level (L, M, Q, H or
  // 0 to 3), k the module size. PDF417: m the columns, n the level, k the module width.
  // DataMatrix: k the module size.
  const uint8_t* p = c.params();
  const size_t len = le16(p + 3);
  Symbol2D s;
  s.data.assign(reinterpret_cast<const char*>(p + 5), len);
  std::string detail;
  switch (old_symbol_type_) {
    case 0:
      s.kind = SymbolKind::kPdf417;
      s.pdf_columns = p[0];
      s.error_level = p[1] <= 8 ? p[1] : -1;
      s.module_size = std::max<int>(1, p[2]);
      detail = "PDF417, " + std::to_string(p[0]) + " columns, level " + std::to_string(p[1]);
      break;
    case 1:
      s.kind = SymbolKind::kDataMatrix;
      s.module_size = std::max<int>(1, p[2]);
      detail = "DataMatrix";
      break;
    default: {
      s.kind = SymbolKind::kQrModel2;
      const char* levels = "LMQH";
      const char* at = std::strchr(levels, std::toupper(p[1]));
      s.error_level = p[1] <= 3                      ? p[1]
                      : (at != nullptr && p[1] != 0) ? static_cast<int>(at - levels)
                                                     : 0;
      s.module_size = std::max<int>(1, p[2]);
      detail = std::string("QR Code, level ") + levels[s.error_level];
      break;
    }
  }
  log("ESC Z " + detail + ", module " + std::to_string(s.module_size) + ", " + std::to_string(len) +
      " bytes " + quoted(s.data, 40));
  print_symbol(s);
}

void Interpreter::on_symbol(const Command& c) {
  const uint8_t* in = c.bytes;
  const size_t len = le16(in + 3);
  if (len < 2) {
    log("GS ( k with " + std::to_string(len) + " parameter bytes: malformed, skipped");
    return;
  }
  const uint8_t cn = in[5];
  const uint8_t fn = in[6];
  const uint8_t* p = in + 7;
  const size_t plen = len - 2;
  const char* family = symbol_family(cn);
  if (family == nullptr) {
    log("GS ( k cn " + hex2(cn) + " fn " + hex2(fn) + " (" + std::to_string(plen) +
        " bytes, unknown symbol)");
    return;
  }
  const int slot = cn - 0x30;
  const std::string head = std::string("GS ( k ") + family + " ";
  const int p0 = plen > 0 ? p[0] : -1;
  auto setting = [&](const char* what, int value) {
    log(head + what + " " + std::to_string(value));
  };
  switch (fn) {
    case 80:
      stored_data_[slot].assign(reinterpret_cast<const char*>(p + (plen > 0 ? 1 : 0)),
                                plen > 0 ? plen - 1 : 0);
      stored_[slot] = true;
      log(head + "store " + std::to_string(stored_data_[slot].size()) + " bytes " +
          quoted(stored_data_[slot], 40));
      return;
    case 81: {
      if (!stored_[slot]) {
        log(head + "print (nothing stored, ignored)");
        return;
      }
      Symbol2D s;
      s.data = stored_data_[slot];
      std::string detail;
      switch (slot) {
        case 0:
          s.kind = SymbolKind::kPdf417;
          s.module_size = pdf_module_;
          s.pdf_columns = pdf_columns_;
          s.pdf_rows = pdf_rows_;
          s.pdf_row_height = pdf_row_height_;
          s.error_level = pdf_level_;
          s.pdf_ratio = pdf_ratio_;
          s.pdf_truncated = pdf_truncated_;
          detail = "module " + std::to_string(pdf_module_);
          if (pdf_level_ >= 0) detail += ", level " + std::to_string(pdf_level_);
          if (pdf_ratio_ > 0)
            detail += ", error correction " + std::to_string(pdf_ratio_ * 10) + " %";
          if (pdf_truncated_) detail += ", truncated";
          break;
        case 1:
          s.kind = qr_model_ == 1   ? SymbolKind::kQrModel1
                   : qr_model_ == 3 ? SymbolKind::kMicroQr
                                    : SymbolKind::kQrModel2;
          s.module_size = qr_module_;
          s.error_level = qr_level_;
          detail =
              (qr_model_ == 3 ? std::string("Micro QR") : "model " + std::to_string(qr_model_)) +
              ", module " + std::to_string(qr_module_) + ", level " + "LMQH"[qr_level_];
          break;
        case 2:
          s.kind = SymbolKind::kMaxiCode;
          s.maxicode_mode = maxicode_mode_;
          detail = "mode " + std::to_string(maxicode_mode_);
          break;
        default:
          s.kind = SymbolKind::kDataBarStacked;
          s.module_size = databar_module_;
          detail = "module " + std::to_string(databar_module_);
          break;
      }
      log(head + "print (" + detail + ", " + std::to_string(s.data.size()) + " bytes)");
      print_symbol(s);
      return;
    }
    default:
      break;
  }
  if (plen == 0) {
    log(head + "fn " + std::to_string(fn) + " without parameters (ignored)");
    return;
  }
  if (slot == 0 && fn == 65)
    pdf_columns_ = p0, setting("columns", p0);
  else if (slot == 0 && fn == 66)
    pdf_rows_ = p0, setting("rows", p0);
  else if (slot == 0 && fn == 67)
    pdf_module_ = p0, setting("module width", p0);
  else if (slot == 0 && fn == 68)
    pdf_row_height_ = p0, setting("row height", p0);
  else if (slot == 0 && fn == 69 && plen >= 2) {
    // m 48: a level 48..56; m 49: a share of the data codewords, n x 10 % (n 1 to 40).
    pdf_level_ = p0 == 48 && p[1] >= 48 && p[1] <= 56 ? p[1] - 48 : -1;
    pdf_ratio_ = p0 == 49 && p[1] >= 1 && p[1] <= 40 ? p[1] : 0;
    if (pdf_level_ >= 0)
      log(head + "error correction level " + std::to_string(pdf_level_));
    else if (pdf_ratio_ > 0)
      log(head + "error correction " + std::to_string(pdf_ratio_ * 10) + " % of the data");
    else
      log(head + "error correction " + hex_bytes(p, 2) + " (out of range, automatic)");
  } else if (slot == 0 && fn == 70) {
    pdf_truncated_ = p0 == 1 || p0 == 49;
    log(head + (pdf_truncated_ ? "truncated" : "standard"));
  } else if (slot == 1 && fn == 65) {
    qr_model_ = p0 == 49 ? 1 : p0 == 51 ? 3 : 2;
    log(head + (qr_model_ == 3 ? std::string("Micro QR") : "model " + std::to_string(p0 - 48)));
  } else if (slot == 1 && fn == 67)
    qr_module_ = p0, setting("module size", p0);
  else if (slot == 1 && fn == 69) {
    if (p0 >= 48 && p0 <= 51) {
      qr_level_ = p0 - 48;
      log(head + "error correction " + "LMQH"[qr_level_]);
    } else {
      log(head + "error correction " + std::to_string(p0) + " (not a level, ignored)");
    }
  } else if (slot == 2 && fn == 65) {
    maxicode_mode_ = p0 >= 50 && p0 <= 54 ? p0 - 48 : 2;
    setting("mode", p0 - 48);
  } else if (slot == 3 && fn == 67)
    databar_module_ = p0, setting("module width", p0);
  else
    log(head + "fn " + std::to_string(fn) + " " + hex_bytes(p, plen) + " (ignored)");
}

}  // namespace zev::sim
