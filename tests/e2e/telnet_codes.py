"""Telnet command bytes and option numbers, named as <arpa/telnet.h> names them."""
SE, SB, WILL, WONT, DO, DONT, IAC = 240, 250, 251, 252, 253, 254, 255
TELOPT_ECHO, TELOPT_SGA, TELOPT_STATUS = 1, 3, 5
TELOPT_TTYPE, TELOPT_NAWS, TELOPT_LFLOW, TELOPT_LINEMODE = 24, 31, 33, 34


def cmd(command, option):
    """One negotiation: IAC, the command, the option."""
    return bytes([IAC, command, option])
