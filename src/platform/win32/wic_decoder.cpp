// SPDX-License-Identifier: MIT
// Decoding on Windows: PNG, JPEG and GIF through the Windows Imaging Component, the system's
// own codecs (windowscodecs.dll), so that ZEV.dll carries no image library. The file reaches
// WIC through a COM stream over the library's own file; rows come out converted to 32-bit
// BGRA and are laid on white. A GIF's first frame is placed on its logical screen.
#include <objidl.h>
#include <propidl.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/image.h"
#include "platform/win32/system_words.h"

namespace zev::platform {
namespace {

// A read-only COM stream over a BitmapFile, for WIC to read the file through.
class FileStream final : public IStream {
 public:
  explicit FileStream(std::unique_ptr<BitmapFile> file) : file_(std::move(file)) {}
  bool failed() const { return failed_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream) || id == __uuidof(IStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* out, ULONG count, ULONG* got) override {
    const uint64_t size = file_->size();
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(count, size - std::min(at_, size)));
    if (n > 0 && !file_->read(at_, static_cast<uint8_t*>(out), n)) {
      failed_ = true;
      if (got) *got = 0;
      return STG_E_READFAULT;
    }
    at_ += n;
    if (got) *got = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<int64_t>(at_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<int64_t>(file_->size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const int64_t to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    at_ = static_cast<uint64_t>(to);
    if (now) now->QuadPart = at_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = file_->size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~FileStream() = default;

  std::unique_ptr<BitmapFile> file_;
  uint64_t at_ = 0;
  std::atomic<ULONG> references_{1};
  bool failed_ = false;
};

// Holds a COM interface and releases it.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T** put() {
    reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A number from a metadata query ("/logscrdesc/Width"), or `otherwise`.
uint32_t query_number(IWICMetadataQueryReader* reader, const wchar_t* name, uint32_t otherwise) {
  if (!reader) return otherwise;
  PROPVARIANT value;
  PropVariantInit(&value);
  uint32_t out = otherwise;
  if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
    if (value.vt == VT_UI2) out = value.uiVal;
    if (value.vt == VT_UI4) out = value.ulVal;
    if (value.vt == VT_UI1) out = value.bVal;
  }
  PropVariantClear(&value);
  return out;
}

// The bytes of 32-bit rows converted at a time.
constexpr size_t kBandBytes = size_t{256} << 10;

class WicRows final : public ImageRows {
 public:
  WicRows() {
    // COM on this thread for as long as the decoder lives; a thread that has it in another
    // mode already keeps that.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    uninitialize_ = SUCCEEDED(hr);
  }
  ~WicRows() override {
    source_.reset();
    frame_.reset();
    decoder_.reset();
    factory_.reset();
    if (stream_) stream_->Release();
    if (uninitialize_) CoUninitialize();
  }
  WicRows(const WicRows&) = delete;
  WicRows& operator=(const WicRows&) = delete;

  bool start(ImageFormat format, std::unique_ptr<BitmapFile> file) {
    format_ = format;
    stream_ = new (std::nothrow) FileStream(std::move(file));
    if (!stream_) return fail(ImageFault::kTooLarge, "there is not enough memory to decode it");
    HRESULT hr =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         __uuidof(IWICImagingFactory), reinterpret_cast<void**>(factory_.put()));
    if (FAILED(hr)) return failed(hr, "the Windows Imaging Component is not at hand");
    hr = factory_->CreateDecoderFromStream(stream_, nullptr, WICDecodeMetadataCacheOnDemand,
                                           decoder_.put());
    if (SUCCEEDED(hr)) hr = decoder_->GetFrame(0, frame_.put());
    UINT width = 0, height = 0;
    if (SUCCEEDED(hr)) hr = frame_->GetSize(&width, &height);
    if (FAILED(hr)) return failed(hr, nullptr);
    frame_width_ = width;
    frame_height_ = height;
    uint64_t screen_width = width, screen_height = height;
    if (format == ImageFormat::kGif) {
      // The first frame on the logical screen, which grows to hold it.
      Com<IWICMetadataQueryReader> screen, place;
      decoder_->GetMetadataQueryReader(screen.put());
      frame_->GetMetadataQueryReader(place.put());
      left_ = query_number(place.get(), L"/imgdesc/Left", 0);
      top_ = query_number(place.get(), L"/imgdesc/Top", 0);
      screen_width = std::max<uint64_t>(query_number(screen.get(), L"/logscrdesc/Width", 0),
                                        uint64_t{left_} + width);
      screen_height = std::max<uint64_t>(query_number(screen.get(), L"/logscrdesc/Height", 0),
                                         uint64_t{top_} + height);
    }
    if (width == 0 || height == 0) {
      return fail(ImageFault::kTruncated, damaged("its first frame has no dots"));
    }
    if (!within_limits(screen_width, screen_height, &status_)) return false;
    width_ = static_cast<int32_t>(screen_width);
    height_ = static_cast<int32_t>(screen_height);
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame_.get(), source_.put());
    if (FAILED(hr)) return failed(hr, nullptr);
    band_rows_ = static_cast<uint32_t>(
        std::clamp<uint64_t>(kBandBytes / (uint64_t{frame_width_} * 4), 1, frame_height_));
    band_.resize(size_t{band_rows_} * frame_width_ * 4);
    return true;
  }

  bool read_row(Rgb* out) override {
    if (status_.failed() || next_ >= height_) return false;
    const uint32_t y = static_cast<uint32_t>(next_++);
    std::fill(out, out + width_, Rgb{255, 255, 255});
    if (y < top_ || y >= top_ + frame_height_) return true;
    const uint32_t row = y - top_;
    if (row < band_first_ || row >= band_first_ + band_count_) {
      band_first_ = row;
      band_count_ = std::min(band_rows_, frame_height_ - row);
      const WICRect rect{0, static_cast<INT>(row), static_cast<INT>(frame_width_),
                         static_cast<INT>(band_count_)};
      const HRESULT hr = source_->CopyPixels(
          &rect, frame_width_ * 4, static_cast<UINT>(size_t{band_count_} * frame_width_ * 4),
          band_.data());
      if (FAILED(hr)) {
        band_count_ = 0;
        return failed(hr, nullptr);
      }
    }
    const uint8_t* bgra = band_.data() + size_t{row - band_first_} * frame_width_ * 4;
    for (uint32_t x = 0; x < frame_width_; ++x, bgra += 4) {
      out[left_ + x] = Rgb{over_white(bgra[2], bgra[3]), over_white(bgra[1], bgra[3]),
                           over_white(bgra[0], bgra[3])};
    }
    return true;
  }

 private:
  std::string damaged(const std::string& words) const {
    return std::string("the ") + format_name(format_) + " file breaks off or is damaged (" + words +
           ")";
  }
  bool fail(ImageFault fault, std::string why) {
    status_.fail(fault, std::move(why));
    return false;
  }
  bool failed(HRESULT hr, const char* why) {
    if (stream_ && stream_->failed())
      return fail(ImageFault::kUnreadable, "a read of the file failed");
    if (hr == E_OUTOFMEMORY)
      return fail(ImageFault::kTooLarge, "there is not enough memory to decode it");
    const std::string words =
        "the Windows Imaging Component: " + system_words(static_cast<unsigned long>(hr));
    if (why) return fail(ImageFault::kUnreadable, std::string(why) + " (" + words + ")");
    return fail(ImageFault::kTruncated, damaged(words));
  }

  bool uninitialize_ = false;
  ImageFormat format_ = ImageFormat::kUnknown;
  FileStream* stream_ = nullptr;
  Com<IWICImagingFactory> factory_;
  Com<IWICBitmapDecoder> decoder_;
  Com<IWICBitmapFrameDecode> frame_;
  Com<IWICBitmapSource> source_;
  uint32_t frame_width_ = 0, frame_height_ = 0, left_ = 0, top_ = 0;
  uint32_t band_rows_ = 1, band_first_ = 0, band_count_ = 0;
  std::vector<uint8_t> band_;
  int32_t next_ = 0;
};

}  // namespace

std::unique_ptr<ImageRows> decode_image(ImageFormat format, std::unique_ptr<BitmapFile> file,
                                        DecodeSize, ImageStatus* status) {
  if (format != ImageFormat::kPng && format != ImageFormat::kJpeg && format != ImageFormat::kGif) {
    status->fail(ImageFault::kUnknownFormat, "it is not a PNG, JPEG or GIF image");
    return nullptr;
  }
  auto rows = std::make_unique<WicRows>();
  if (!rows->start(format, std::move(file))) {
    status->take(rows->status());
    return nullptr;
  }
  return rows;
}

}  // namespace zev::platform
