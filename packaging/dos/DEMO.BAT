@ECHO OFF
REM The batkit demo: all four programs on one screen, as a batch file
REM would use them.  Run it in the EXAMPLES directory: CD EXAMPLES, DEMO.
REM It waits for a key after each step; DEMO /N runs it without waiting.
REM The programs are taken from ..\BIN when they are there, else from
REM the PATH.
SET BKBIN=
IF EXIST ..\BIN\SCRCOLOR.COM SET BKBIN=..\BIN\

REM Colours: white on blue for the whole screen.
%BKBIN%SCRCOLOR COLORS 15 1
IF NOT "%1"=="/N" PAUSE >NUL

REM A framed menu from a screen file, yellow on blue.
%BKBIN%SCRSHOW MENU.TXT FROM 2 3 TO 12 42 DOUBLE COLORS 14 1
IF NOT "%1"=="/N" PAUSE >NUL

REM Is the menu on the screen?  SCRFIND answers by its exit code.
%BKBIN%SCRFIND "show the notice"
IF ERRORLEVEL 1 GOTO NONOTICE
%BKBIN%SCRSHOW NOTICE.TXT FROM 2 46 TO 9 78 SINGLE COLORS 0 7
GOTO NOTICED
:NONOTICE
%BKBIN%SCRSHOW NOTICE.TXT SCREEN 2 FROM 2 46 TO 9 78 BORDER COLORS 15 4 BLINK
:NOTICED
IF NOT "%1"=="/N" PAUSE >NUL

REM ENVTEST: the help screen only when COMSPEC is defined (DOS always
REM defines it, as Unix does HOME).
%BKBIN%ENVTEST COMSPEC DEFINED
IF ERRORLEVEL 1 GOTO NOHELP
%BKBIN%SCRSHOW MENU.TXT SCREEN 2 FROM 14 3 TO 24 78 EDGE COLORS 0 3
:NOHELP

REM The last word: is the help on the screen?  The answer is the
REM ERRORLEVEL the batch file ends with (0: the help screen is shown);
REM nothing more is written, so the screen stays as the demo left it.
%BKBIN%SCRFIND "exit codes"
SET BKBIN=
