# SPDX-License-Identifier: MIT
# The library's exported names: the interface's 29 functions, then the extensions in their
# order (the card-message handler and the barcode data check), then the printer handle
# functions. Included by the export checks.
set(ZEV_INTERFACE_FUNCTIONS
    CheckPrinter DirectIO GetCharacterSet GetInterChrSet GetMsrMessageValue GetPowerValue
    GetResultCode GetStat GetTrack1 GetTrack2 GetTrack3 LineFeed MsrRead1Track MsrRead2Track
    MsrRead3Track MsrReadCancel MsrReadFullTrack MsrReadReady MsrReadTrack NextPrintPos
    PrintBarcode PrintBitmap PrintText PrinterClose PrinterOpen SetCharacterSet SetInterChrSet
    SetMsrMessageValue SetMsrMsgMode)
set(ZEV_INTERFACE_EXTENSIONS ZevSetMessageHandler zev_barcode_check)
# The printer handle functions, in the order of their ordinals on Windows, which start at
# ZEV_HANDLE_FIRST_ORDINAL, right after the extensions.
set(ZEV_HANDLE_FIRST_ORDINAL 32)
set(ZEV_HANDLE_FUNCTIONS
    zev_card_arm zev_card_cancel zev_card_get_window_message zev_card_read_full_track
    zev_card_read_track zev_card_read_tracks zev_card_set_handler zev_card_set_window_message
    zev_card_track_text zev_close zev_device_path zev_error_message zev_get_code_table
    zev_get_international_set zev_get_state zev_line_feed zev_next_position zev_open
    zev_port_device zev_print_barcode zev_print_bitmap zev_print_text zev_raw
    zev_set_code_table zev_set_international_set zev_status zev_version
    # Added later, each with the next ordinal.
    zev_image_check zev_print_image zev_ditherer_create zev_ditherer_free zev_ditherer_row
    zev_set_progress_handler)
