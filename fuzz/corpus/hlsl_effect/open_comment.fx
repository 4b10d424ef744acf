float4 a;
/* never closed
float4 Ps() : COLOR { return a; }
