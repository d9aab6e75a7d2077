; Per-user installer of KVX, made from the installed folder (see README, "Building for
; Windows"):
;   makensis -DKVX_DIR=C:\path\to\install -DKVX_VERSION=1.0.0 -DKVX_QT_VERSION=6.8.3 packaging\windows\kvx.nsi
; KVX_QT_VERSION, the Qt patch release whose WebEngine (and so Chromium) the folder holds,
; goes into the installer's version information: each Qt patch release means a new
; installer, since that is how Chromium's security fixes reach the users.
; Installs into %LOCALAPPDATA%\Programs\KVX without administrator rights, with a
; Start-menu entry and an entry among the installed apps that runs its uninstaller.
; A later installer run over an installation replaces it in place; one that fails leaves
; the earlier installation as it was.
; The program's own update runs it as: setup.exe /S /UPDATE=PID /D=FOLDER. It waits for
; process PID (the program that started it) to end, installs, and starts the installed
; KVX.exe, the new one or, when the install failed, the earlier one.
; KVX.exe is a 64-bit program; so is its installer.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef KVX_DIR
  !error "give the installed folder: -DKVX_DIR=..."
!endif
!ifndef KVX_VERSION
  !define KVX_VERSION "1.0.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "KVX-${KVX_VERSION}-setup.exe"
!endif
; Only the check of this script itself, where KVX.exe cannot be built, leaves it out.
!ifndef KVX_PACKAGE_WITHOUT_PROGRAM
  !if ! /FileExists "${KVX_DIR}\KVX.exe"
    !error "${KVX_DIR}\KVX.exe is missing: build and install KVX first"
  !endif
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KVX"
!define SCHEME_KEY "Software\Classes\kvx"

Name "KVX"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\KVX"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
; A file that cannot be written fails the install (and so restores the earlier one).
AllowSkipFiles off

VIProductVersion "${KVX_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "KVX"
VIAddVersionKey /LANG=1033 "CompanyName" "KVX"
VIAddVersionKey /LANG=1033 "FileDescription" "KVX Desktop Client Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${KVX_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${KVX_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "KVX"
!ifdef KVX_QT_VERSION
  VIAddVersionKey /LANG=1033 "Comments" "Qt WebEngine ${KVX_QT_VERSION}"
!endif

!define MUI_ICON "${KVX_DIR}\src\icon.ico"
!define MUI_UNICON "${KVX_DIR}\src\icon.ico"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

; The uninstaller and the upgrade in place remove the whole folder, so the program goes
; only into a folder that is missing, empty, or the earlier installation of KVX; never
; over a folder of the user's own (a pick of Documents on the directory page, say).
Var SafeFolder
Function CheckFolder
  StrCpy $SafeFolder 1
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    Return
  ${EndIf}
  FindFirst $0 $1 "$INSTDIR\*"
  loop:
    StrCmp $1 "" done
    StrCmp $1 "." next
    StrCmp $1 ".." next
    StrCpy $SafeFolder 0
    Goto done
  next:
    FindNext $0 $1
    Goto loop
  done:
  FindClose $0
FunctionEnd

Var UpdatePid
Var FailReason
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/UPDATE=" $UpdatePid
  ${If} ${Errors}
    StrCpy $UpdatePid ""
  ${EndIf}
  ${If} $UpdatePid != ""
    ; SYNCHRONIZE; the program may take a moment to end after starting this installer.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $UpdatePid) p.r1'
    ${If} $1 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r1, i 60000) i.r2'
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
  ${If} ${Silent}
    Call CheckFolder
    ${If} $SafeFolder == 0
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  Call CheckFolder
  ${If} $SafeFolder == 0
    MessageBox MB_ICONEXCLAMATION|MB_OK "$INSTDIR already holds other files. Choose an empty or a new folder for KVX."
    Abort
  ${EndIf}
FunctionEnd

Section "KVX"
  SetShellVarContext current
  ; Upgrade in place: the folder of an earlier installation holds only what its
  ; installer put there, and files that the new version no longer has must not stay. It
  ; is moved aside whole (which fails while a file in it is in use) and deleted only once
  ; the new one is complete; .onInstFailed puts it back.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    RMDir /r "$INSTDIR.previous"
    ClearErrors
    Rename "$INSTDIR" "$INSTDIR.previous"
    ${If} ${Errors}
      SetErrorLevel 3
      StrCpy $FailReason "the install folder $INSTDIR is in use"
      Abort "$FailReason"
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${KVX_DIR}\*.*"
!ifdef KVX_TEST_FAIL_AFTER_FILES
  ; The tests' failing installer: it breaks off once its files are out.
  SetErrors
!endif
  ${If} ${Errors}
    SetErrorLevel 4
    StrCpy $FailReason "the files could not be written into $INSTDIR"
    Abort "$FailReason"
  ${EndIf}
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\KVX.lnk" "$INSTDIR\KVX.exe" "" "$INSTDIR\src\icon.ico"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "KVX"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${KVX_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "KVX"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\src\icon.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  RMDir /r "$INSTDIR.previous"

  ; kvx: links open the application, for this user only.
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:KVX"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" "$INSTDIR\src\icon.ico"
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\KVX.exe" "%1"'
SectionEnd

Function .onInstSuccess
  ${If} $UpdatePid != ""
    Exec '"$INSTDIR\KVX.exe"'
  ${EndIf}
FunctionEnd

Function .onInstFailed
  ${If} ${FileExists} "$INSTDIR.previous\Uninstall.exe"
    SetOutPath "$TEMP"  ; the folder the installer works in cannot be removed
    RMDir /r "$INSTDIR"
    Rename "$INSTDIR.previous" "$INSTDIR"
  ${EndIf}
  ${If} $UpdatePid != ""
    ; Beside the installer, in the program's updates folder: its next start logs why.
    FileOpen $0 "$EXEDIR\install-result.txt" w
    FileWrite $0 "$FailReason"
    FileClose $0
    ${If} ${FileExists} "$INSTDIR\KVX.exe"
      Exec '"$INSTDIR\KVX.exe"'
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\KVX.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SCHEME_KEY}"
SectionEnd
