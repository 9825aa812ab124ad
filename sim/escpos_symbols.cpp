// SPDX-License-Identifier: MIT
// Barcodes and two-dimensional symbols: the linear barcode settings and GS k, and the symbol
// memory and settings of GS ( k for PDF417, QR Code, MaxiCode and GS1 DataBar.
#include <algorithm>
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

size_t Interpreter::symbols_gs(const uint8_t* in, size_t n) {
  const uint8_t c = in[1];
  const uint8_t v = in[2];
  switch (c) {
    case 'k':
      return step_barcode(in, n);
    case '(':
      return v == 'k' ? step_symbol(in, n) : kNotMine;
    case 'H': {
      end_run();
      static const char* words[] = {"none", "above", "below", "above and below"};
      const int p = small_arg(v);
      barcode_.hri = p <= 3 ? static_cast<HriPosition>(p) : HriPosition::kNone;
      log("GS H " + std::to_string(v) + " HRI " + words[static_cast<int>(barcode_.hri)]);
      return 3;
    }
    case 'f':
      end_run();
      barcode_.hri_font_b = small_arg(v) == 1;
      log("GS f " + std::to_string(v) + (barcode_.hri_font_b ? " HRI font B" : " HRI font A"));
      return 3;
    case 'h':
      end_run();
      barcode_.height = v;
      log("GS h " + std::to_string(v) + " bar height");
      return 3;
    case 'w':
      end_run();
      barcode_.module_width = v;
      log("GS w " + std::to_string(v) + " module width");
      return 3;
    default:
      return kNotMine;
  }
}

size_t Interpreter::step_barcode(const uint8_t* in, size_t n) {
  const uint8_t m = in[2];
  static const LinearSymbology first_form[] = {LinearSymbology::kUpcA,   LinearSymbology::kUpcE,
                                               LinearSymbology::kEan13,  LinearSymbology::kEan8,
                                               LinearSymbology::kCode39, LinearSymbology::kItf,
                                               LinearSymbology::kCodabar};
  std::string data;
  size_t used;
  bool known = true;
  LinearSymbology symbology = LinearSymbology::kCode128;
  if (m <= 8) {
    const size_t looked = std::min(n - 3, kMaxBarcodeTextBytes + 1);
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(in + 3, 0, looked));
    if (end == nullptr) {
      if (looked <= kMaxBarcodeTextBytes) return 0;
      // Too long for any barcode: its bytes up to the final NUL are dropped, not printed.
      end_run();
      log("GS k " + std::to_string(m) + " data longer than " +
          std::to_string(kMaxBarcodeTextBytes) + " bytes: skipped up to its NUL");
      skip_to_nul_ = true;
      return 3;
    }
    data.assign(reinterpret_cast<const char*>(in + 3), static_cast<size_t>(end - (in + 3)));
    used = static_cast<size_t>(end - in) + 1;
    known = m <= 6;
    if (known) symbology = first_form[m];
  } else if (m >= 65 && m <= 73) {
    if (n < 4) return 0;
    const size_t len = in[3];
    if (n < 4 + len) return 0;
    data.assign(reinterpret_cast<const char*>(in + 4), len);
    used = 4 + len;
    symbology = static_cast<LinearSymbology>(m - 65);
  } else {
    unknown(in, 3);
    return 3;
  }
  end_run();
  if (!known) {
    log("GS k " + std::to_string(m) + " (unknown symbology) " + quoted(data));
    return used;
  }
  std::string line = std::string("GS k ") + symbology_name(symbology);
  if (m >= 65) line += " n=" + std::to_string(data.size());
  log(line + " " + quoted(data));
  if (drawing()) {
    LinearBarcode code = barcode_;
    code.symbology = symbology;
    code.data = data;
    paper_->barcode(code, align_);
  }
  return used;
}

size_t Interpreter::step_symbol(const uint8_t* in, size_t n) {
  if (n < 5) return 0;
  const size_t len = le16(in + 3);
  if (n < 5 + len) return 0;
  end_run();
  const size_t used = 5 + len;
  if (len < 2) {
    log("GS ( k with " + std::to_string(len) + " parameter bytes: malformed, skipped");
    return used;
  }
  const uint8_t cn = in[5];
  const uint8_t fn = in[6];
  const uint8_t* p = in + 7;
  const size_t plen = len - 2;
  const char* family = symbol_family(cn);
  if (family == nullptr) {
    log("GS ( k cn " + hex2(cn) + " fn " + hex2(fn) + " (" + std::to_string(plen) +
        " bytes, unknown symbol)");
    return used;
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
      return used;
    case 81: {
      if (!stored_[slot]) {
        log(head + "print (nothing stored, ignored)");
        return used;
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
          s.pdf_truncated = pdf_truncated_;
          detail = "module " + std::to_string(pdf_module_);
          if (pdf_level_ >= 0) detail += ", level " + std::to_string(pdf_level_);
          if (pdf_truncated_) detail += ", truncated";
          break;
        case 1:
          s.kind = qr_model_ == 1 ? SymbolKind::kQrModel1 : SymbolKind::kQrModel2;
          s.module_size = qr_module_;
          s.error_level = qr_level_;
          detail = "model " + std::to_string(qr_model_) + ", module " + std::to_string(qr_module_) +
                   ", level " + "LMQH"[qr_level_];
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
      if (drawing()) paper_->symbol(s, align_);
      return used;
    }
    default:
      break;
  }
  if (plen == 0) {
    log(head + "fn " + std::to_string(fn) + " without parameters (ignored)");
    return used;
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
    // m 48: a level 48..56; m 49: a share of the data, taken as automatic.
    pdf_level_ = p0 == 48 && p[1] >= 48 && p[1] <= 56 ? p[1] - 48 : -1;
    log(head + "error correction " +
        (pdf_level_ >= 0 ? "level " + std::to_string(pdf_level_) : std::string("automatic")));
  } else if (slot == 0 && fn == 70) {
    pdf_truncated_ = p0 == 1 || p0 == 49;
    log(head + (pdf_truncated_ ? "truncated" : "standard"));
  } else if (slot == 1 && fn == 65) {
    qr_model_ = p0 == 49 ? 1 : 2;
    log(head + "model " + std::to_string(p0 - 48));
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
  return used;
}

}  // namespace zev::sim
