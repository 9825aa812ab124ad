# SPDX-License-Identifier: MIT
# The library's exported names: the interface's 29 functions, then the extensions in their
# order: the card-message handler and the barcode data check. Included by the export checks.
set(ZEV_INTERFACE_FUNCTIONS
    CheckPrinter DirectIO GetCharacterSet GetInterChrSet GetMsrMessageValue GetPowerValue
    GetResultCode GetStat GetTrack1 GetTrack2 GetTrack3 LineFeed MsrRead1Track MsrRead2Track
    MsrRead3Track MsrReadCancel MsrReadFullTrack MsrReadReady MsrReadTrack NextPrintPos
    PrintBarcode PrintBitmap PrintText PrinterClose PrinterOpen SetCharacterSet SetInterChrSet
    SetMsrMessageValue SetMsrMsgMode)
set(ZEV_INTERFACE_EXTENSIONS ZevSetMessageHandler zev_barcode_check)
