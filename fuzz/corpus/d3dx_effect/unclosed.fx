technique T
{
  pass P {
