float4 Vs(float4 p : POSITION) : TEXCOORD0 { return p; }
float4 Ps(float4 t : TEXCOORD0) : COLOR { return t; }
