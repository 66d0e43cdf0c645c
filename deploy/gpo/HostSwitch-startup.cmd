@echo off
rem HostSwitch roll-out: a Group Policy computer startup script.
rem
rem   HostSwitch-startup.cmd NEWNAME
rem
rem Runs "HostSwitch.exe C NEWNAME" once on each PC, from the folder of this
rem script on a share, and records the result on the share in
rem results\<computer name>.txt:
rem
rem   <computer>,started,"<date> <time>","NEWNAME"   the run has begun
rem   <computer>,<exit code>,"<date> <time>","NEWNAME" the run has ended
rem
rem The record is written before HostSwitch starts, and HostSwitch runs only
rem when it could be written. While a PC has its record, the script does
rem nothing on it: a PC whose run succeeded (HostSwitch then restarts it) is
rem not changed again, so no restart loop can happen, and a PC whose run
rem failed or was cut off waits for the administrator. Delete a PC's record
rem to let it run again at its next start.
rem
rem The share: this script and HostSwitch.exe (and a HostSwitch.ini, if the
rem default configuration is not to be used), readable by the computer
rem accounts; a folder "results" beside them that they may change.
rem Exit codes: HostSwitch's, 0 when the PC already has its record, 2 without
rem NEWNAME, 1 when the record cannot be written.

setlocal
set "HERE=%~dp0"
set "NEWNAME=%~1"
set "RESULTS=%HERE%results"
set "RECORD=%RESULTS%\%COMPUTERNAME%.txt"

if "%NEWNAME%"=="" (
  echo HostSwitch-startup: give the new server name as the script parameter. 1>&2
  exit /b 2
)
if exist "%RECORD%" exit /b 0

if not exist "%RESULTS%\" mkdir "%RESULTS%"
> "%RECORD%" echo %COMPUTERNAME%,started,"%DATE% %TIME%","%NEWNAME%"
if not exist "%RECORD%" (
  echo HostSwitch-startup: cannot write "%RECORD%"; HostSwitch was not run. 1>&2
  exit /b 1
)

rem HostSwitch takes a HostSwitch.ini from the current folder.
pushd "%HERE%"
"%HERE%HostSwitch.exe" C "%NEWNAME%"
set "CODE=%ERRORLEVEL%"
popd
> "%RECORD%" echo %COMPUTERNAME%,%CODE%,"%DATE% %TIME%","%NEWNAME%"
exit /b %CODE%
