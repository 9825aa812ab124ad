/* SPDX-License-Identifier: MIT */
/* zev: drives a mobile ESC/POS receipt printer with a magnetic card reader.
 * The whole public interface: 29 functions, the card-message handler extension and the
 * barcode data check. */
#ifndef ZEV_H
#define ZEV_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define ZEV_EXTERN_C extern "C"
#else
#define ZEV_EXTERN_C
#endif

/* Exports have C linkage and the C calling convention, named here (ZEV_CALL) so that a caller
 * whose compiler defaults to another one still calls them right; on x64 and ARM it is the only
 * convention. On Windows the functions come from ZEV.dll (dllimport); elsewhere from libzev.so,
 * which exports nothing else. */
#if defined(_WIN32)
#define ZEV_CALL __cdecl
#if defined(ZEV_BUILDING_LIBRARY)
#define ZEV_API ZEV_EXTERN_C __declspec(dllexport)
#elif defined(ZEV_STATIC) /* the library's objects linked in (its own tests) */
#define ZEV_API ZEV_EXTERN_C
#else
#define ZEV_API ZEV_EXTERN_C __declspec(dllimport)
#endif
#else
#define ZEV_CALL
#if defined(ZEV_BUILDING_LIBRARY) && defined(__GNUC__)
#define ZEV_API ZEV_EXTERN_C __attribute__((visibility("default")))
#else
#define ZEV_API ZEV_EXTERN_C
#endif
#endif

/* Zero-terminated UTF-16 text: wchar_t on Windows (16-bit there, so L"COM1:" works),
 * elsewhere char16_t for C++ callers and uint16_t for C (the same code units and ABI). */
#if defined(_WIN32)
typedef wchar_t zev_char16;
#elif defined(__cplusplus)
typedef char16_t zev_char16;
#else
typedef uint16_t zev_char16;
#endif

/* Printer connection. Results: 0 success, 101 no printer open or the port failed,
 * 102 already open, 300 a send failed, 301 a reply was missing or wrong. */
ZEV_API int32_t ZEV_CALL PrinterOpen(const zev_char16* pszPortName, uint32_t lTimeout);
ZEV_API int32_t ZEV_CALL PrinterClose(void);
ZEV_API int32_t ZEV_CALL GetResultCode(void);
ZEV_API int32_t ZEV_CALL CheckPrinter(void);
ZEV_API int32_t ZEV_CALL GetStat(void);
ZEV_API int32_t ZEV_CALL GetPowerValue(void);
ZEV_API int32_t ZEV_CALL DirectIO(const uint8_t* pbCommand, uint32_t nCommandLength,
                                  uint8_t* pbReply, uint32_t* pnReplyLength);

/* Text, code table and international character set. */
ZEV_API int32_t ZEV_CALL PrintText(const zev_char16* pszText, int32_t nAlignment,
                                   int32_t nAttribute, int32_t nTextSize);
ZEV_API void ZEV_CALL SetCharacterSet(int32_t nCharacterSet);
ZEV_API void ZEV_CALL SetInterChrSet(int32_t nInterChrSet);
ZEV_API int32_t ZEV_CALL GetCharacterSet(void);
ZEV_API int32_t ZEV_CALL GetInterChrSet(void);

/* Paper feed. */
ZEV_API int32_t ZEV_CALL LineFeed(int32_t nLineCount);
ZEV_API int32_t ZEV_CALL NextPrintPos(void);

/* Bitmaps (BMP files) and barcodes. */
ZEV_API int32_t ZEV_CALL PrintBitmap(const zev_char16* pszFileName, int32_t nWidth,
                                     int32_t nAlignment, int32_t nLevel);
ZEV_API int32_t ZEV_CALL PrintBarcode(const char* pszData, int32_t nSymbology, int32_t nHeight,
                                      int32_t nWidth, int32_t nAlignment, int32_t nTextPosition);

/* Card reader. */
ZEV_API int32_t ZEV_CALL MsrReadReady(void);
ZEV_API int32_t ZEV_CALL MsrReadCancel(void);
ZEV_API int32_t ZEV_CALL MsrReadTrack(uint8_t* pbTrack1, uint8_t* pbTrack2, uint8_t* pbTrack3);
ZEV_API int32_t ZEV_CALL MsrRead1Track(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API int32_t ZEV_CALL MsrRead2Track(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API int32_t ZEV_CALL MsrRead3Track(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API int32_t ZEV_CALL MsrReadFullTrack(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API const zev_char16* ZEV_CALL GetTrack1(void);
ZEV_API const zev_char16* ZEV_CALL GetTrack2(void);
ZEV_API const zev_char16* ZEV_CALL GetTrack3(void);
ZEV_API void ZEV_CALL SetMsrMsgMode(int32_t nMsgMode);
ZEV_API int32_t ZEV_CALL SetMsrMessageValue(int32_t nValue);
ZEV_API int32_t ZEV_CALL GetMsrMessageValue(void);

/* Card message: called on the card reader's worker thread when card data has been stored,
 * with the message number, wParam (track mask, or 8 for an enciphered record) and lParam
 * (10). A null handler unregisters it. On Windows the message is also posted to all
 * top-level windows (HWND_BROADCAST); the handler is the path that reaches every process. */
typedef void(ZEV_CALL* ZevMessageHandler)(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                          void* context);
ZEV_API void ZEV_CALL ZevSetMessageHandler(ZevMessageHandler handler, void* context);

/* Barcode data checked without a printer: 0 when PrintBarcode would accept pszData for
 * nSymbology (lengths, digits, the accepted bytes, the size of a symbol's command), 500 when
 * it would refuse it. The library's own builders decide, into a scratch buffer: no printer
 * need be open, and nothing is sent. */
ZEV_API int32_t ZEV_CALL zev_barcode_check(const char* data, int32_t symbology);

#endif /* ZEV_H */
