@echo off
rem HostSwitch roll-out: a Group Policy computer start-up script.
rem
rem   HostSwitch-startup.cmd NEWNAME [SHARE]         switch this PC to NEWNAME
rem   HostSwitch-startup.cmd NEWNAME undo [SHARE]    undo this PC's switch to NEWNAME
rem
rem SHARE is the folder that holds HostSwitchCmd.exe (and a HostSwitch.ini
rem when the embedded configuration is not to be used) and a folder "results"
rem that the computer accounts may change; by default the folder of this
rem script. The script runs "HostSwitchCmd.exe run NEWNAME" once on each PC:
rem it never shows a window and never waits for anyone. Each PC leaves in
rem SHARE\results\NEWNAME\:
rem
rem   <PC>.run.txt       its record: written before the run ("begun=..."),
rem                      then again with "code=<exit code>" once it has ended
rem   <PC>.run.csv       the run's report, one line per configuration line
rem   <PC>.run.log.txt   a copy of the run's operation log
rem   <PC>.run.out.txt   what HostSwitchCmd printed
rem
rem and an undo leaves the same files named <PC>.undo.*. "HostSwitchCmd.exe
rem report SHARE\results\NEWNAME" shows every PC's result.
rem
rem After a run that changed the PC (code 0) and only once its record holds
rem that code, the PC is restarted in 60 seconds. After any other end the
rem script ends at once. A PC with a record for NEWNAME does nothing at its
rem next start: a switched PC is not switched again, and a PC whose run
rem failed (or was cut off) waits for the administrator. To let it try
rem again, remove the cause, delete its SHARE\results\NEWNAME\<PC>.run.txt and
rem restart it.
rem
rem "undo" puts back what this roll-out's run changed, on the PCs whose run
rem record says it switched them (code 0) and that have no undo record yet,
rem recorded and restarted the same way. A PC whose run failed is put back by
rem hand ("HostSwitchCmd.exe undo --plan" shows what would be put back).
rem
rem Exit codes: HostSwitchCmd's (0 changed or put back, 3 nothing to do,
rem others a failure); 0 also when the PC has nothing to do for NEWNAME;
rem 2 bad parameters; 53 the share or the program on it cannot be reached;
rem 82 the record cannot be written (nothing was run, or the run's end could
rem not be recorded, and the PC is not restarted).

setlocal EnableExtensions DisableDelayedExpansion
set "NEWNAME=%~1"
set "ACTION=run"
set "SHARE=%~2"
set "EXTRA=%~3"
if /i "%~2"=="undo" (
  set "ACTION=undo"
  set "SHARE=%~3"
  set "EXTRA=%~4"
)
if defined EXTRA goto usage
if not defined NEWNAME goto usage
rem The name becomes a folder's name: letters, digits, '.', '-' and '_' only.
for /f "delims=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.-_" %%c in ("x%NEWNAME%") do goto usage
if "%NEWNAME:~0,1%"=="." goto usage
if not defined SHARE set "SHARE=%~dp0"
if not "%SHARE:~-1%"=="\" set "SHARE=%SHARE%\"

rem Every call of the program, in one place; in English, whatever the PC's
rem display language, since the script reads the line "Operation log: ...".
set HOSTSWITCHCMD="%SHARE%HostSwitchCmd.exe" --lang en
if not exist "%SHARE%HostSwitchCmd.exe" goto unreachable
if not exist "%SHARE%results\" goto unreachable

set "RECORDS=%SHARE%results\%NEWNAME%"
set "STEM=%RECORDS%\%COMPUTERNAME%"
set "RECORD=%STEM%.%ACTION%.txt"
if exist "%RECORD%" exit /b 0
rem An undo puts back only a run of this roll-out that switched the PC.
if "%ACTION%"=="run" goto begin
call :record_value "%STEM%.run.txt" code
if not "%RECORD_VALUE%"=="0" exit /b 0

:begin

if not exist "%RECORDS%\" mkdir "%RECORDS%" 2>nul
set "BEGUN=%DATE% %TIME%"
call :write_record
call :record_value "%RECORD%" action
if not "%RECORD_VALUE%"=="%ACTION%" goto unrecorded

rem A HostSwitch.ini in the current folder would be used: start from one
rem that only administrators can write.
pushd "%SystemRoot%\System32"
call :%ACTION% >"%STEM%.%ACTION%.out.txt" 2>&1
set "CODE=%ERRORLEVEL%"
popd

rem The operation log is the one the program names in its output. A console
rem whose code page lacks the Japanese characters of its name garbles the
rem name: the log is then the one in that folder whose name has two
rem characters after "HostSwitch".
set "LOG="
for /f "usebackq tokens=1,2,*" %%a in ("%STEM%.%ACTION%.out.txt") do (
  if "%%a %%b"=="Operation log:" set "LOG=%%c"
)
if not defined LOG goto logged
if exist "%LOG%" copy /y "%LOG%" "%STEM%.%ACTION%.log.txt" >nul
if exist "%LOG%" goto logged
for %%f in ("%LOG%") do set "LOGDIR=%%~dpf"
pushd "%LOGDIR%"
if not errorlevel 1 for %%f in (HostSwitch??.TXT) do copy /y "%%~ff" "%STEM%.%ACTION%.log.txt" >nul
popd
:logged

set "ENDED=%DATE% %TIME%"
call :write_record end
call :record_value "%RECORD%" code
if not "%RECORD_VALUE%"=="%CODE%" goto unended

if not "%CODE%"=="0" exit /b %CODE%
set "REASON=HostSwitch: the server name was changed to %NEWNAME%; this PC restarts in 60 seconds."
if "%ACTION%"=="undo" set "REASON=HostSwitch: the change to %NEWNAME% was undone; this PC restarts in 60 seconds."
"%SystemRoot%\System32\shutdown.exe" /r /t 60 /d p:4:1 /c "%REASON%"
exit /b 0

rem The run, with the share's HostSwitch.ini when there is one.
:run
set "CONFIG="
if exist "%SHARE%HostSwitch.ini" set CONFIG=--config "%SHARE%HostSwitch.ini"
%HOSTSWITCHCMD% run "%NEWNAME%" %CONFIG% --csv "%STEM%.run.csv"
exit /b %ERRORLEVEL%

:undo
%HOSTSWITCHCMD% undo --csv "%STEM%.undo.csv"
exit /b %ERRORLEVEL%

rem Writes the record's first lines, and with "end" its end and code. Each
rem line is a command of its own: whether it was written is read back.
:write_record
> "%RECORD%" echo name=%NEWNAME%
>>"%RECORD%" echo action=%ACTION%
>>"%RECORD%" echo begun=%BEGUN%
if not "%~1"=="end" exit /b 0
>>"%RECORD%" echo ended=%ENDED%
>>"%RECORD%" echo code=%CODE%
exit /b 0

rem RECORD_VALUE: the value of KEY in the record FILE, empty without one.
:record_value
set "RECORD_VALUE="
if not exist "%~1" exit /b 0
for /f "usebackq tokens=1,* delims==" %%k in ("%~1") do if /i "%%k"=="%~2" set "RECORD_VALUE=%%l"
exit /b 0

:usage
echo HostSwitch-startup: give the new server name (letters, digits, '.', '-', '_') as the script's parameter: 1>&2
echo   HostSwitch-startup.cmd NEWNAME [undo] [SHARE] 1>&2
exit /b 2

:unreachable
echo HostSwitch-startup: "%SHARE%HostSwitchCmd.exe" or "%SHARE%results" cannot be reached; nothing was run. 1>&2
exit /b 53

:unrecorded
echo HostSwitch-startup: cannot write "%RECORD%"; HostSwitchCmd was not run. 1>&2
exit /b 82

:unended
echo HostSwitch-startup: the end of the %ACTION% (code %CODE%) cannot be written to "%RECORD%"; the PC is not restarted. 1>&2
exit /b 82
