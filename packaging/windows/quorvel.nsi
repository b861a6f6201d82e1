; The per-user installer of the Windows program, made by scripts/package-windows.sh with
; makensis, which defines STAGE (the folder of the files to install), OUTFILE, VERSION,
; VERSION_QUAD, SCHEME (the links' scheme), ICON and RUNTIME_PAGE (WebView2's download page).
;
; It needs no administrator: everything goes under the user's own folders and registry. The
; program lands in the user's programs folder, the Start menu gets an entry, links of the
; program's scheme open it (HKCU\Software\Classes), and Apps & features lists it with its
; uninstaller, which takes all of that away again.
; A 64-bit installer, as the program is: it runs wherever the program does.
Target amd64-unicode
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quorvel"
; WebView2 runtime's client id, under which Edge's updater records the installed version.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "quorvel"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\quorvel"
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "quorvel"
VIAddVersionKey "FileDescription" "quorvel installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "quorvel developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "quorvel"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\quorvel.exe"
  File "${STAGE}\WebView2Loader.dll"
  File "${STAGE}\WebView2-LICENSE.txt"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\quorvel.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.exe" 0

  ; Links of the program's scheme start it with the link as its argument; a running window
  ; takes it over from the second start.
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "" "URL:quorvel"
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\${SCHEME}\DefaultIcon" "" '"$INSTDIR\quorvel.exe",0'
  WriteRegStr HKCU "Software\Classes\${SCHEME}\shell\open\command" "" '"$INSTDIR\quorvel.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "quorvel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "quorvel developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\quorvel.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call OfferRuntime
SectionEnd

; quorvel shows pages with the WebView2 runtime, which comes with Windows 11 and current
; Windows 10 but may be missing: the installer says so and offers the runtime's download
; page. It downloads nothing itself. A silent install only notes it in its log.
Function OfferRuntime
  ; A machine-wide runtime is registered in the 32-bit part of the registry.
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed."
    MessageBox MB_YESNO|MB_ICONINFORMATION "quorvel needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen its download page (${RUNTIME_PAGE}) now?" /SD IDNO IDNO done
    ExecShell "open" "${RUNTIME_PAGE}"
    done:
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\quorvel.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\WebView2-LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\quorvel.lnk"
  DeleteRegKey HKCU "Software\Classes\${SCHEME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; What the program kept for itself: WebView2's profile and the window's size. The
  ; workspace session in the user's profile folder is the user's and stays.
  RMDir /r "$LOCALAPPDATA\quorvel"
SectionEnd
