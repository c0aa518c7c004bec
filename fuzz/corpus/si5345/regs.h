/*
 * Si5345 Rev D register export
 */
#define SI5345_REVD_REG_CONFIG_NUM_REGS 4
si5345_revd_register_t const si5345_revd_registers[SI5345_REVD_REG_CONFIG_NUM_REGS] =
{
	/* Start configuration preamble */
	{ 0x0B24, 0xC0 },
	{ 0x0B25, 0x00 },
	/* End configuration preamble */
	{ 0x0540, 0x01 },
	{ 0x0006, 0x00 },
};
