@echo off
rem HostSwitch for Intune (Win32 app) and Configuration Manager (application):
rem the install command.
rem
rem   HostSwitch-install.cmd NEWNAME          install: switch this PC to NEWNAME
rem   HostSwitch-install.cmd NEWNAME undo     uninstall: undo that switch
rem
rem The install copies HostSwitchCmd.exe (and a HostSwitch.ini lying beside
rem this script) into "HostSwitch" below the 64-bit Program Files folder,
rem which only administrators can change and where the detection rule
rem (HostSwitch-detect.ps1) runs it, and runs "HostSwitchCmd.exe run NEWNAME"
rem there. After a run that changed the PC it leaves switched-NEWNAME.txt
rem beside the program. The uninstall runs "HostSwitchCmd.exe undo" only on
rem a PC with that file, so that it never puts back an earlier run of another
rem roll-out (on a PC that used NEWNAME already, or whose install failed).
rem Neither restarts the PC: the deployment does, after code 0.
rem
rem Exit codes: HostSwitchCmd's: 0 changed or put back (the PC needs a
rem restart), 3 nothing to change or to put back, 1 failed, 2 bad command
rem line or file, 4 undo left targets changed since alone, 1322 no
rem administrator rights; 0 also for an uninstall with nothing of this
rem install to put back; 2 bad parameters; 82 the program cannot be copied.

setlocal EnableExtensions DisableDelayedExpansion
set "NEWNAME=%~1"
if not defined NEWNAME goto usage
rem The name becomes part of a file's name: letters, digits, '.', '-' and '_' only.
for /f "delims=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.-_" %%c in ("x%NEWNAME%") do goto usage
set "HOME_DIR=%ProgramFiles%\HostSwitch"
if defined ProgramW6432 set "HOME_DIR=%ProgramW6432%\HostSwitch"
set "SWITCHED=%HOME_DIR%\switched-%NEWNAME%.txt"
if /i "%~2"=="undo" if "%~3"=="" goto undo
if not "%~2"=="" goto usage

if not exist "%HOME_DIR%\" mkdir "%HOME_DIR%"
if not exist "%HOME_DIR%\" goto uncopied
copy /y "%~dp0HostSwitchCmd.exe" "%HOME_DIR%\HostSwitchCmd.exe" >nul
if errorlevel 1 goto uncopied
rem HostSwitchCmd takes a HostSwitch.ini from the folder it runs in.
if exist "%~dp0HostSwitch.ini" goto copy_config
if exist "%HOME_DIR%\HostSwitch.ini" del "%HOME_DIR%\HostSwitch.ini"
if exist "%HOME_DIR%\HostSwitch.ini" goto uncopied
goto configured
:copy_config
copy /y "%~dp0HostSwitch.ini" "%HOME_DIR%\HostSwitch.ini" >nul
if errorlevel 1 goto uncopied
:configured

pushd "%HOME_DIR%"
"%HOME_DIR%\HostSwitchCmd.exe" run "%NEWNAME%"
set "CODE=%ERRORLEVEL%"
popd
if "%CODE%"=="0" > "%SWITCHED%" echo %NEWNAME%
exit /b %CODE%

:undo
if not exist "%SWITCHED%" exit /b 0
pushd "%HOME_DIR%"
"%HOME_DIR%\HostSwitchCmd.exe" undo
set "CODE=%ERRORLEVEL%"
popd
if "%CODE%"=="0" del "%SWITCHED%"
if "%CODE%"=="3" del "%SWITCHED%"
exit /b %CODE%

:usage
echo HostSwitch-install: give the new server name (letters, digits, '.', '-', '_'): 1>&2
echo   HostSwitch-install.cmd NEWNAME [undo] 1>&2
exit /b 2

:uncopied
echo HostSwitch-install: HostSwitchCmd.exe cannot be copied to "%HOME_DIR%" 1>&2
exit /b 82
