/* SPDX-License-Identifier: MIT */
/* zev: drives a mobile ESC/POS receipt printer with a magnetic card reader.
 * The whole public interface: the named constants, the 29 functions on the default printer,
 * the card-message handler extension, the barcode data check, and the printer handles
 * (zev_*). */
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

/* ---------------------------------------------------------------------------------------
 * Named constants: every number the interface gives or takes a meaning for. */

/* Result codes. Every function that reports success or failure returns one of these. */
#define ZEV_OK 0                     /* success */
#define ZEV_ERR_MSR_ARMED 8          /* the card reader is armed; nothing was exchanged */
#define ZEV_ERR_NOT_READY 32         /* the printer state is not ready; nothing was sent */
#define ZEV_ERR_NO_PRINTER 101       /* no printer open, or the port did not open */
#define ZEV_ERR_ALREADY_OPEN 102     /* a printer is open already (on that port) */
#define ZEV_ERR_ARGUMENT 103         /* an argument is out of its range, or a pointer is null */
#define ZEV_ERR_MSR_NOT_OFFERED 107  /* the card reader does not offer the operation */
#define ZEV_ERR_MSR_NO_BUFFER 109    /* card data is waiting but no buffer was given for it */
#define ZEV_ERR_BUFFER_TOO_SMALL 110 /* the caller's buffer cannot hold the answer */
#define ZEV_ERR_WRITE 300            /* sending to the printer failed */
#define ZEV_ERR_REPLY 301            /* the printer's reply was missing, short or wrong */
#define ZEV_ERR_BITMAP_LOAD 400      /* the bitmap file did not load */
#define ZEV_ERR_RASTER 401           /* the raster image could not be made */
#define ZEV_ERR_IMAGE_FORMAT 402     /* the image file is no PNG, JPEG, GIF or BMP */
#define ZEV_ERR_IMAGE_TRUNCATED 403  /* the image file ends early, or its data is corrupt */
#define ZEV_ERR_IMAGE_TOO_LARGE 404  /* the image is beyond a limit of decoding or printing */
#define ZEV_ERR_IMAGE_UNREADABLE 405 /* the image file cannot be read (permission, I/O) */
#define ZEV_ERR_BARCODE 500          /* the barcode data or the symbology is not acceptable */
#define ZEV_ERR_MSR_NOT_ARMED 602    /* the card reader was not armed */
#define ZEV_ERR_MSR_NO_DATA 603      /* no card data is waiting */

/* Printer states (GetStat). The whole values stand alone; the condition bits (paper end,
 * cover open, error) combine. */
#define ZEV_STATE_READY 0
#define ZEV_STATE_PAPER_END 1  /* bit: the paper has run out */
#define ZEV_STATE_COVER_OPEN 2 /* bit: the cover is open */
#define ZEV_STATE_MSR_ARMED 8  /* the card reader is armed: printing waits for its disarming */
#define ZEV_STATE_UNKNOWN 32   /* the last status exchange failed: check the status again */
#define ZEV_STATE_NOT_OPEN 64  /* no printer is open */
#define ZEV_STATE_ERROR 128    /* bit: the printer reports an error */

/* Symbologies (PrintBarcode). 103 and 105 are one symbology under two names, as are 104
 * and 106. */
#define ZEV_UPC_A 101
#define ZEV_UPC_E 102
#define ZEV_JAN8 103
#define ZEV_JAN13 104
#define ZEV_EAN8 105
#define ZEV_EAN13 106
#define ZEV_ITF 107
#define ZEV_CODABAR 108
#define ZEV_CODE39 109
#define ZEV_CODE93 110
#define ZEV_CODE128 111
#define ZEV_PDF417 200
#define ZEV_QR 202 /* QR Code model 2 */
#define ZEV_QR_MODEL1 203
#define ZEV_GS1_DATABAR 204 /* two-dimensional GS1 DataBar */
#define ZEV_MAXICODE_MODE2 205
#define ZEV_MAXICODE_MODE3 206
#define ZEV_MAXICODE_MODE4 207

/* Alignments of text, bitmaps and barcodes. */
#define ZEV_ALIGN_LEFT 0
#define ZEV_ALIGN_CENTER 1
#define ZEV_ALIGN_RIGHT 2

/* Text attributes (PrintText's nAttribute), to be combined. */
#define ZEV_TEXT_FONT_B 1
#define ZEV_TEXT_EMPHASIZED 2
#define ZEV_TEXT_UNDERLINE 4
#define ZEV_TEXT_REVERSE 8
/* zev_print_text only: the text goes on in the next call (see there). */
#define ZEV_TEXT_CONTINUES 0x100

/* Text sizes (PrintText's nTextSize): width and height magnification, 1 to 8 each. */
#define ZEV_TEXT_SIZE(width, height) ((((width)-1) << 4) | ((height)-1))
#define ZEV_TEXT_NORMAL 0x00
#define ZEV_TEXT_DOUBLE_HEIGHT 0x01
#define ZEV_TEXT_DOUBLE_WIDTH 0x10
#define ZEV_TEXT_DOUBLE 0x11

/* Where a linear barcode's human-readable text goes (PrintBarcode's nTextPosition). */
#define ZEV_HRI_NONE 0
#define ZEV_HRI_ABOVE 1
#define ZEV_HRI_BELOW 2

/* Code tables (SetCharacterSet), as ESC t numbers them; the text is converted into the
 * table's code page. Katakana and PC864 have no code page the library converts to: text
 * goes out as ASCII there. */
#define ZEV_CODE_TABLE_PC437 0
#define ZEV_CODE_TABLE_KATAKANA 1
#define ZEV_CODE_TABLE_PC850 2
#define ZEV_CODE_TABLE_PC860 3
#define ZEV_CODE_TABLE_PC863 4
#define ZEV_CODE_TABLE_PC865 5
#define ZEV_CODE_TABLE_PC851 11
#define ZEV_CODE_TABLE_PC857 13
#define ZEV_CODE_TABLE_PC737 14
#define ZEV_CODE_TABLE_ISO8859_7 15
#define ZEV_CODE_TABLE_WPC1252 16
#define ZEV_CODE_TABLE_PC866 17
#define ZEV_CODE_TABLE_PC852 18
#define ZEV_CODE_TABLE_PC858 19
#define ZEV_CODE_TABLE_WPC775 33
#define ZEV_CODE_TABLE_PC855 34
#define ZEV_CODE_TABLE_PC861 35
#define ZEV_CODE_TABLE_PC862 36
#define ZEV_CODE_TABLE_PC864 37
#define ZEV_CODE_TABLE_PC869 38
#define ZEV_CODE_TABLE_ISO8859_2 39
#define ZEV_CODE_TABLE_ISO8859_15 40
#define ZEV_CODE_TABLE_PC1125 44
#define ZEV_CODE_TABLE_WPC1250 45
#define ZEV_CODE_TABLE_WPC1251 46
#define ZEV_CODE_TABLE_WPC1253 47
#define ZEV_CODE_TABLE_WPC1254 48
#define ZEV_CODE_TABLE_WPC1255 49
#define ZEV_CODE_TABLE_WPC1256 50
#define ZEV_CODE_TABLE_WPC1257 51
#define ZEV_CODE_TABLE_WPC1258 52
#define ZEV_CODE_TABLE_KZ1048 53
/* zev_set_code_table only, and the handles' default: each run of text goes out in the first
 * table of a preference list (docs/api.md) that holds it, switching tables inside a line. */
#define ZEV_CODE_TABLE_AUTO (-1)

/* International character sets (SetInterChrSet), as ESC R numbers them. */
#define ZEV_INTERNATIONAL_USA 0
#define ZEV_INTERNATIONAL_FRANCE 1
#define ZEV_INTERNATIONAL_GERMANY 2
#define ZEV_INTERNATIONAL_UK 3
#define ZEV_INTERNATIONAL_DENMARK_1 4
#define ZEV_INTERNATIONAL_SWEDEN 5
#define ZEV_INTERNATIONAL_ITALY 6
#define ZEV_INTERNATIONAL_SPAIN_1 7
#define ZEV_INTERNATIONAL_JAPAN 8
#define ZEV_INTERNATIONAL_NORWAY 9
#define ZEV_INTERNATIONAL_DENMARK_2 10
#define ZEV_INTERNATIONAL_SPAIN_2 11
#define ZEV_INTERNATIONAL_LATIN_AMERICA 12
#define ZEV_INTERNATIONAL_KOREA 13

/* Bitmap widths (PrintBitmap's nWidth): the print width, and the two special values. */
#define ZEV_PRINT_WIDTH 384
#define ZEV_BITMAP_FULL_WIDTH (-1) /* print at ZEV_PRINT_WIDTH dots */
#define ZEV_BITMAP_OWN_WIDTH (-2)  /* print at the image's own width (at most 384 dots) */

/* Dithering (zev_print_image, zev_ditherer_create): how greys become black and white dots.
 * Floyd-Steinberg spreads each dot's error to its neighbours (smooth greys, photographs);
 * Atkinson spreads three quarters of it (crisper, with cleaner light and dark areas); the
 * threshold spreads none (a dot is black at or below the level, 50 unless given: logos, text).
 * ZEV_DITHER_LEVEL gives a method a level of 0 to 100: the threshold's grey in percent of
 * white; with Floyd-Steinberg and Atkinson 50 leaves the greys as they are and each step
 * above darkens, each below lightens them by 2% of the grey scale. */
#define ZEV_DITHER_FLOYD_STEINBERG 0 /* the default */
#define ZEV_DITHER_ATKINSON 1
#define ZEV_DITHER_THRESHOLD 2
#define ZEV_DITHER_LEVEL(method, level) ((method) | (((level) + 1) << 8))
#define ZEV_DITHER_THRESHOLD_AT(level) ZEV_DITHER_LEVEL(ZEV_DITHER_THRESHOLD, level)

/* The sizes of the buffers callers provide. */
#define ZEV_TRACK_SIZE 200             /* one track (MsrReadTrack fills 200 bytes) */
#define ZEV_FULL_TRACK_SIZE 600        /* the full-track text */
#define ZEV_ENCIPHERED_RECORD_SIZE 286 /* the enciphered card record (reader type 'P') */
#define ZEV_RAW_REPLY_MAX 1024         /* the longest reply DirectIO reads */
#define ZEV_TRACK_TEXT_SIZE 401        /* a track as UTF-8 text, its terminator included */

/* The card message (wParam): bit 0 track 1, bit 1 track 2, bit 2 track 3 stored, or 8 for an
 * enciphered record; lParam is 10. Its number is 1027 unless changed. */
#define ZEV_CARD_TRACK_1 1
#define ZEV_CARD_TRACK_2 2
#define ZEV_CARD_TRACK_3 4
#define ZEV_CARD_ENCIPHERED 8
#define ZEV_CARD_MESSAGE_LPARAM 10
#define ZEV_CARD_MESSAGE_BASE 1024 /* SetMsrMessageValue's offset counts from here */
#define ZEV_CARD_MESSAGE_DEFAULT 1027

/* ---------------------------------------------------------------------------------------
 * The 29 functions, on the one process-wide default printer. */

/* Printer connection. */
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

/* ---------------------------------------------------------------------------------------
 * Printer handles. Each handle is a printer of its own: its own port, state, card reader
 * worker and card handler. Several may be open at once, on different ports, and beside the
 * default printer of the 29 functions; one port is open at most once in the process.
 *
 * Strings are UTF-8. Every function returns a result code unless it says otherwise; a null
 * handle gives ZEV_ERR_NO_PRINTER. Calls on different handles may run on different threads
 * at once; calls on one handle from several threads take turns, each exchange whole. A handle
 * used after zev_close is the caller's fault, as memory used after free is. After a failed
 * call, zev_error_message says in words what failed and what to try. docs/api.md has the
 * whole story. */

typedef struct zev_printer zev_printer;

/* Opens the printer on a port ("COM1:", "BTC2:115200", "/dev/ttyUSB0:"; the port rule of
 * zev_port_device) with the read time-out in milliseconds (1000 is usual), and runs the
 * opening handshake. On success *printer is the new handle; on failure it is null and
 * zev_error_message(NULL) says why, on this thread. 101: the port did not open; 102: the
 * port is open already, in this process or another; 300, 301: the handshake failed (301:
 * no printer answered); 103: printer is null. */
ZEV_API int32_t ZEV_CALL zev_open(const char* port, uint32_t timeout_ms, zev_printer** printer);
/* Closes the printer and frees the handle. A call still running on another thread (a long
 * bitmap, a wait for a silent printer) is ended first, within its time-out; an armed card
 * reader is disarmed, on the printer too, and the close waits for the printer's answer to a
 * query sent after it. Refused (ZEV_ERR_MSR_ARMED, nothing closed) from the printer's own card
 * handler, which runs on the reader's worker. */
ZEV_API int32_t ZEV_CALL zev_close(zev_printer* printer);

/* One line in words about the handle's last failed call: what failed, the device the port
 * opened, the system's error, and what to try. With a null handle, the calling thread's last
 * failed call that has no printer: zev_open, zev_port_device, zev_image_check,
 * zev_ditherer_create or zev_ditherer_row. "" when nothing failed. The text stays valid until this thread calls
 * zev_error_message again. */
ZEV_API const char* ZEV_CALL zev_error_message(const zev_printer* printer);
/* The device path the printer's port name opened ("/dev/ttyUSB0", "\\.\COM3"); valid while
 * the handle is open. NULL for a null handle. */
ZEV_API const char* ZEV_CALL zev_device_path(const zev_printer* printer);
/* The port rule without opening anything: the device path a port name opens (the variable
 * ZEV_PORT_<NAME> when set; on Linux a name with a '/' as it stands, COMn as /dev/ttyS(n-1),
 * BSPn and BTCn as /dev/rfcomm(n-1), anything else as /dev/<NAME>; on Windows \\.\<NAME>),
 * written with its terminator into path, which holds size bytes. 103: no port, no device name
 * (no colon) or no path buffer; 110: the buffer is too small (path gets ""). */
ZEV_API int32_t ZEV_CALL zev_port_device(const char* port, char* path, uint32_t size);
/* The library's version, "1.0.0"; not a result code. */
ZEV_API const char* ZEV_CALL zev_version(void);

/* Text in UTF-8 with the arguments of PrintText (alignment, attributes, size). Text is text
 * here: every control byte but LF, CR and HT goes out as '?', so that no text (a customer's
 * name) can open the drawer, cut or reset the printer; commands go through zev_raw.
 * Sequences that are not UTF-8 print as '?', as do characters the code table lacks (with
 * ZEV_CODE_TABLE_AUTO, the default, characters no table holds). It goes out in one write.
 *
 * A call is one text, its tables chosen from its own characters; ZEV_TEXT_CONTINUES among the
 * attributes makes the next call's text go on from this one, chosen as one text with it (a
 * long line given in pieces prints as the whole line would), each piece with its own modes.
 * The characters whose table waits for what follows (at most 256) and a UTF-8 sequence the
 * piece cuts are held for the next call; the last piece comes without the flag. Held text goes
 * out before anything else this handle prints, and at zev_close if the printer is ready then.
 * 32: the printer is not ready (the piece is not taken); 300. */
ZEV_API int32_t ZEV_CALL zev_print_text(zev_printer* printer, const char* text, int32_t align,
                                        int32_t attributes, int32_t size);
/* The code table (ZEV_CODE_TABLE_..., or ZEV_CODE_TABLE_AUTO, the default, for the automatic
 * choice) and the international character set (ZEV_INTERNATIONAL_...) of the next text, 0 to
 * 255 (103 otherwise); nothing is sent. A table set converts the text by that table on every
 * system (ZEV_CODEPAGE concerns the 29 functions only). */
ZEV_API int32_t ZEV_CALL zev_set_code_table(zev_printer* printer, int32_t table);
ZEV_API int32_t ZEV_CALL zev_get_code_table(zev_printer* printer, int32_t* table);
ZEV_API int32_t ZEV_CALL zev_set_international_set(zev_printer* printer, int32_t set);
ZEV_API int32_t ZEV_CALL zev_get_international_set(zev_printer* printer, int32_t* set);
/* Line feeds (0 or more; 103 for fewer) and the form feed to the next print position. */
ZEV_API int32_t ZEV_CALL zev_line_feed(zev_printer* printer, int32_t lines);
ZEV_API int32_t ZEV_CALL zev_next_position(zev_printer* printer);
/* A BMP file (UTF-8 path) at a width of dots or ZEV_BITMAP_FULL_WIDTH or ZEV_BITMAP_OWN_WIDTH,
 * cut into black and white at level percent of full brightness: 400 it did not load, 404 it
 * is beyond the reader's limits (zev_error_message names the file and says why), 401 no
 * raster could be made. */
ZEV_API int32_t ZEV_CALL zev_print_bitmap(zev_printer* printer, const char* path, int32_t width,
                                          int32_t align, int32_t level);
/* A barcode (ZEV_UPC_A ... ZEV_MAXICODE_MODE4) with PrintBarcode's arguments; hri is one of
 * ZEV_HRI_NONE, _ABOVE, _BELOW. 500: the data or the symbology is not acceptable. */
ZEV_API int32_t ZEV_CALL zev_print_barcode(zev_printer* printer, const char* data,
                                           int32_t symbology, int32_t height, int32_t width,
                                           int32_t align, int32_t hri);

/* An image file (UTF-8 path), PNG, JPEG, GIF (its first frame) or BMP, told by its contents:
 * scaled by area averaging to width dots across (1 to 384, more is cut to 384; 0 or
 * ZEV_BITMAP_FULL_WIDTH the print width; ZEV_BITMAP_OWN_WIDTH its own, at most 384), its
 * height in proportion; transparency on white, a JPEG turned upright as its Exif block says;
 * dithered as dither says (ZEV_DITHER_...; 0 is Floyd-Steinberg). The whole raster is made
 * before anything is sent: a file that breaks off prints nothing. 400: no path, or no such
 * file (or a BMP the reader does not take); 402 not an image of these formats; 403 it ends
 * early or its data is corrupt; 404 beyond a limit (the message names it); 405 it cannot be
 * read; 401 no memory for the raster; 103 a width below -2 or a dither that is none; 32; 300.
 * zev_error_message says which file and why. */
ZEV_API int32_t ZEV_CALL zev_print_image(zev_printer* printer, const char* path, int32_t width,
                                         int32_t align, int32_t dither);
/* What zev_print_image would find of an image file without a printer and without decoding
 * it: the file, its format, its headers against the limits, and the print's size at the full
 * print width (the most any print of it takes). 0, or the result zev_print_image would give
 * for it; then zev_error_message(NULL) says why, on this thread. For a job that checks its
 * pictures before it opens the printer and decodes each when its line prints. */
ZEV_API int32_t ZEV_CALL zev_image_check(const char* path);

/* The status exchange: the printer's state (ZEV_STATE_...) and battery digit (0 to 9) into
 * *state and *battery, either of which may be null; on failure they hold the state it left
 * (ZEV_STATE_UNKNOWN) and the battery digit of the last good check. 8: the card reader is
 * armed, nothing was asked. */
ZEV_API int32_t ZEV_CALL zev_status(zev_printer* printer, int32_t* state, int32_t* battery);
/* The state and battery digit the last exchange left, without asking the printer. */
ZEV_API int32_t ZEV_CALL zev_get_state(zev_printer* printer, int32_t* state, int32_t* battery);
/* Raw bytes to the printer, and a reply: as DirectIO (*reply_length: the count wanted, at
 * most ZEV_RAW_REPLY_MAX, then the count read; reply_length may be null for none). */
ZEV_API int32_t ZEV_CALL zev_raw(zev_printer* printer, const uint8_t* command, uint32_t length,
                                 uint8_t* reply, uint32_t* reply_length);

/* The progress handler: called on the thread of a long call, inside it, with the handle, the
 * work done and the work in all, and the context. The work is counted in rows of the print
 * for zev_print_image and zev_print_bitmap (done once the last row went out), and in bytes
 * for a zev_raw of more than 64 KiB; smaller raw sends and other calls report nothing. It
 * comes first at 0, then at most every 250 ms as the work goes on, and at done == total when
 * the work succeeded (a call that fails stops short of it). It must not call the library on
 * the same printer (its call holds the printer); zev_close from another thread still ends the
 * call. Null unregisters it. */
typedef void(ZEV_CALL* zev_progress_handler)(zev_printer* printer, uint64_t done, uint64_t total,
                                            void* context);
ZEV_API int32_t ZEV_CALL zev_set_progress_handler(zev_printer* printer,
                                                  zev_progress_handler handler, void* context);

/* The card reader, as MsrReadReady, MsrReadCancel, MsrReadTrack, MsrRead1Track to
 * MsrRead3Track (track 1 to 3; 103 otherwise) and MsrReadFullTrack do it. Buffers hold
 * ZEV_TRACK_SIZE bytes a track (the first ZEV_ENCIPHERED_RECORD_SIZE for reader type 'P'),
 * ZEV_FULL_TRACK_SIZE for the full track. */
ZEV_API int32_t ZEV_CALL zev_card_arm(zev_printer* printer);
ZEV_API int32_t ZEV_CALL zev_card_cancel(zev_printer* printer);
ZEV_API int32_t ZEV_CALL zev_card_read_tracks(zev_printer* printer, uint8_t* track1,
                                              uint8_t* track2, uint8_t* track3);
ZEV_API int32_t ZEV_CALL zev_card_read_track(zev_printer* printer, int32_t track, uint8_t* buffer,
                                             uint32_t length);
ZEV_API int32_t ZEV_CALL zev_card_read_full_track(zev_printer* printer, uint8_t* buffer,
                                                  uint32_t length);
/* A waiting track (1 to 3) as UTF-8 text, copied into text, which holds size bytes
 * (ZEV_TRACK_TEXT_SIZE always suffice). It stays waiting. 603: the track is not waiting;
 * 107: the reader sends full tracks; 110: the buffer is too small (text gets ""). */
ZEV_API int32_t ZEV_CALL zev_card_track_text(zev_printer* printer, int32_t track, char* text,
                                             uint32_t size);
/* The card handler: called on the printer's card reader worker when a card has been stored,
 * with the handle, the tracks stored (ZEV_CARD_TRACK_1 | _2 | _3, or ZEV_CARD_ENCIPHERED)
 * and the context. Null unregisters it; once this returns, the handler replaced is no longer
 * running. It may call its printer's functions, but not zev_close; a card fetch there sees the
 * card at once. Its calls take turns with other threads' calls, and are refused with
 * ZEV_ERR_MSR_ARMED (nothing done) while the printer's own thread waits for the worker that
 * runs the handler (zev_card_cancel, zev_close, zev_card_arm, zev_card_set_handler). */
typedef void(ZEV_CALL* zev_card_handler)(zev_printer* printer, uint32_t tracks, void* context);
ZEV_API int32_t ZEV_CALL zev_card_set_handler(zev_printer* printer, zev_card_handler handler,
                                              void* context);
/* On Windows, the window message posted to all top-level windows when a card has been stored
 * (wParam the tracks, lParam 10); 0 (the default) posts none. Other systems keep the number
 * and post nothing. */
ZEV_API int32_t ZEV_CALL zev_card_set_window_message(zev_printer* printer, uint32_t message);
ZEV_API int32_t ZEV_CALL zev_card_get_window_message(zev_printer* printer, uint32_t* message);

/* ---------------------------------------------------------------------------------------
 * A ditherer for clients that hold their rows of greys themselves (a raster page): the same
 * dithering as zev_print_image's, a row at a time. Each row's error is carried into the rows
 * below it, so one ditherer serves one image, its rows in order from the top. */
typedef struct zev_ditherer zev_ditherer;
/* A ditherer for rows of width dots (1 to 65535), dithering as dither says (ZEV_DITHER_...).
 * On success *ditherer is the new one; on failure it is null and zev_error_message(NULL) says
 * why. 103: a width or dither that is none, or ditherer is null; 401: no memory. */
ZEV_API int32_t ZEV_CALL zev_ditherer_create(int32_t width, int32_t dither,
                                             zev_ditherer** ditherer);
/* The next row: grey holds width bytes, 0 black to 255 white; dots gets (width + 7) / 8
 * bytes, eight dots a byte, the leftmost in the most significant bit, 1 for a black dot (the
 * printer's raster rows); the bits past the width are 0. 103: a null pointer. */
ZEV_API int32_t ZEV_CALL zev_ditherer_row(zev_ditherer* ditherer, const uint8_t* grey,
                                          uint8_t* dots);
/* Frees the ditherer; null is ignored. */
ZEV_API void ZEV_CALL zev_ditherer_free(zev_ditherer* ditherer);

#endif /* ZEV_H */
