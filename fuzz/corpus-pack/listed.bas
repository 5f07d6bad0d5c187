!REM "GAME" START 7AE9 LEN 0030
10 CLS
REM nextaddr is 7af0, should be 7aef

20  GOTO 10
REM plus 3 bytes of trailing data
