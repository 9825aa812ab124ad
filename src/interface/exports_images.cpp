// SPDX-License-Identifier: MIT
// The image exports: an image file printed on a handle, its check without a printer, and the
// ditherer for clients that dither rows of their own. Each guards and forwards.
#include <new>
#include <string>

#include "interface/frame.h"
#include "print/dither.h"
#include "print/image.h"

using zev::Printer;
using zev::with_handle;

// The ditherer behind the interface's opaque type.
struct zev_ditherer {
  zev::Ditherer ditherer;
};

namespace {

constexpr int32_t kMaxDitherWidth = 65535;

int32_t fail_without_printer(int32_t result, const std::string& detail) {
  try {
    zev::note_thread_failure(zev::failure_without_printer(result, detail));
  } catch (...) {
  }
  return result;
}

}  // namespace

ZEV_API int32_t zev_print_image(zev_printer* handle, const char* path, int32_t width, int32_t align,
                                int32_t dither) {
  return with_handle(handle, "printing an image", ZEV_ERR_RASTER,
                     [&](Printer& p, std::string& detail) {
                       return p.print_image(path, width, align, dither, &detail);
                     });
}

ZEV_API int32_t zev_image_check(const char* path) {
  try {
    std::string detail;
    const int32_t result = zev::check_image(path, zev::kImagePrintWidth, &detail);
    return result == ZEV_OK ? ZEV_OK : fail_without_printer(result, detail);
  } catch (...) {
    return fail_without_printer(ZEV_ERR_RASTER, "checking an image failed: out of memory");
  }
}

ZEV_API int32_t zev_ditherer_create(int32_t width, int32_t dither, zev_ditherer** ditherer) {
  if (!ditherer) {
    return fail_without_printer(ZEV_ERR_ARGUMENT,
                                "cannot make a ditherer: no place was given for it");
  }
  *ditherer = nullptr;
  if (width < 1 || width > kMaxDitherWidth) {
    return fail_without_printer(ZEV_ERR_ARGUMENT, "cannot make a ditherer: the width " +
                                                      std::to_string(width) +
                                                      " is none of 1 to 65535 dots");
  }
  const std::optional<zev::Dither> how = zev::dither_from_argument(dither);
  if (!how) {
    return fail_without_printer(ZEV_ERR_ARGUMENT,
                                "cannot make a ditherer: " + zev::dither_refusal(dither));
  }
  try {
    *ditherer = new zev_ditherer{zev::Ditherer(width, *how)};
    return ZEV_OK;
  } catch (...) {
    return fail_without_printer(ZEV_ERR_RASTER, "cannot make a ditherer: out of memory");
  }
}

ZEV_API int32_t zev_ditherer_row(zev_ditherer* ditherer, const uint8_t* grey, uint8_t* dots) {
  if (!ditherer || !grey || !dots) {
    return fail_without_printer(ZEV_ERR_ARGUMENT,
                                "cannot dither a row: the ditherer, the greys or the place for "
                                "the dots is null");
  }
  ditherer->ditherer.next_row(grey, dots);
  return ZEV_OK;
}

ZEV_API void zev_ditherer_free(zev_ditherer* ditherer) { delete ditherer; }
