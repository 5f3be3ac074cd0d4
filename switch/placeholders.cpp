// Placeholders for the switch layer until it lands; each is replaced by the
// real one. None are left.
