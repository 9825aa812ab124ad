/* zev: drives a mobile ESC/POS receipt printer with a magnetic card reader.
 * The whole public interface: 29 functions and the card-message handler extension. */
#ifndef ZEV_H
#define ZEV_H

#include <stdint.h>

#if defined(__cplusplus)
#define ZEV_EXTERN_C extern "C"
#else
#define ZEV_EXTERN_C
#endif

#if defined(ZEV_BUILDING_LIBRARY)
#define ZEV_API ZEV_EXTERN_C __attribute__((visibility("default")))
#else
#define ZEV_API ZEV_EXTERN_C
#endif

/* Zero-terminated UTF-16 text: char16_t for C++ callers, uint16_t for C (same ABI). */
#if defined(__cplusplus)
typedef char16_t zev_char16;
#else
typedef uint16_t zev_char16;
#endif

/* Printer connection. Results: 0 success, 101 no printer open or the port failed,
 * 102 already open, 300 a send failed, 301 a reply was missing or wrong. */
ZEV_API int32_t PrinterOpen(const zev_char16* pszPortName, uint32_t lTimeout);
ZEV_API int32_t PrinterClose(void);
ZEV_API int32_t GetResultCode(void);
ZEV_API int32_t CheckPrinter(void);
ZEV_API int32_t GetStat(void);
ZEV_API int32_t GetPowerValue(void);
ZEV_API int32_t DirectIO(const uint8_t* pbCommand, uint32_t nCommandLength, uint8_t* pbReply,
                         uint32_t* pnReplyLength);

/* Text, code table and international character set. */
ZEV_API int32_t PrintText(const zev_char16* pszText, int32_t nAlignment, int32_t nAttribute,
                          int32_t nTextSize);
ZEV_API void SetCharacterSet(int32_t nCharacterSet);
ZEV_API void SetInterChrSet(int32_t nInterChrSet);
ZEV_API int32_t GetCharacterSet(void);
ZEV_API int32_t GetInterChrSet(void);

/* Paper feed. */
ZEV_API int32_t LineFeed(int32_t nLineCount);
ZEV_API int32_t NextPrintPos(void);

/* Bitmaps (BMP files) and barcodes. */
ZEV_API int32_t PrintBitmap(const zev_char16* pszFileName, int32_t nWidth, int32_t nAlignment,
                            int32_t nLevel);
ZEV_API int32_t PrintBarcode(const char* pszData, int32_t nSymbology, int32_t nHeight,
                             int32_t nWidth, int32_t nAlignment, int32_t nTextPosition);

/* Card reader. */
ZEV_API int32_t MsrReadReady(void);
ZEV_API int32_t MsrReadCancel(void);
ZEV_API int32_t MsrReadTrack(uint8_t* pbTrack1, uint8_t* pbTrack2, uint8_t* pbTrack3);
ZEV_API int32_t MsrRead1Track(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API int32_t MsrRead2Track(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API int32_t MsrRead3Track(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API int32_t MsrReadFullTrack(uint8_t* pbBuffer, uint32_t nLength);
ZEV_API const zev_char16* GetTrack1(void);
ZEV_API const zev_char16* GetTrack2(void);
ZEV_API const zev_char16* GetTrack3(void);
ZEV_API void SetMsrMsgMode(int32_t nMsgMode);
ZEV_API int32_t SetMsrMessageValue(int32_t nValue);
ZEV_API int32_t GetMsrMessageValue(void);

/* Card message: called on the card reader's worker thread when card data has been stored,
 * with the message number, wParam (track mask, or 8 for an enciphered record) and lParam
 * (10). A null handler unregisters it. */
typedef void (*ZevMessageHandler)(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  void* context);
ZEV_API void ZevSetMessageHandler(ZevMessageHandler handler, void* context);

#endif /* ZEV_H */
